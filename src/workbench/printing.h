#pragma once
// The test and its results on paper: the question sheet (in numbered variants when asked), the
// answer key by variant, and a class's results sheet with its charts and per-question table. Each
// is a rich-text document laid out on the page of the printer or PDF; every page carries the
// topic, the date and its number. A4 unless the printer says otherwise.

#include "quiz/results.h"
#include "quiz/testdocument.h"
#include "quiz/testoptions.h"

#include <QDate>
#include <QString>

#include <array>
#include <memory>

class QPagedPaintDevice;
class QTextDocument;
class QWidget;

namespace Printing {

// One variant of a test: the questions in the order it asks them and, for each, its answers in
// the order printed (indexes into the question's answers). The order is the student walk's with
// the test's options (a draw prints the drawn questions); with several variants each is shuffled,
// questions and answers, from a seed taken from the test's topic and the variant's number, so
// printing again gives the same sheets and keys. Variant 1 of one without options is the test as
// written.
struct Variant
{
    int number = 1;
    QList<int> questions;
    QList<QList<int>> answers;
};
Variant variant(const TestDocument::Document &test,
                int number,
                int count,
                const TestOptions::Options &options = {});

struct Printout
{
    QString title; // "Вопросы теста", "Ключ ответов", "Результаты класса"
    QString topic;
    QDate date;
    std::shared_ptr<QTextDocument> document;
};

Printout questionSheet(const TestDocument::Document &test,
                       int variants,
                       const TestOptions::Options &options = {});
Printout answerKey(const TestDocument::Document &test,
                   int variants,
                   const TestOptions::Options &options = {});
Printout classSheet(const QString &topic, const QList<Attempts::Attempt> &attempts);

// Lays the printout out on the device's pages and paints them.
void paint(const Printout &printout, QPagedPaintDevice &device);
// The printout as a PDF file's bytes, A4.
QByteArray pdf(const Printout &printout);
// Written at `path` through the safe write; EInOutError.
void savePdf(const Printout &printout, const QString &path);
// Print preview, from which the teacher prints on the system's printer.
void preview(const Printout &printout, QWidget *parent);

} // namespace Printing
