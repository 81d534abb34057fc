#pragma once
// The questions of the open test as a list for the question editor: each row its place and the
// first line of its text, marked when the checker has something to say about it. Changes come
// only through the undo commands (questioncommands.h), so every one of them can be undone.

#include "quiz/testdocument.h"

#include <QAbstractListModel>
#include <QStringList>

class QuestionModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit QuestionModel(QObject *parent = nullptr);

    const TestDocument::Document &document() const { return m_document; }
    const TestDocument::Question &question(int row) const { return m_document.questions[row]; }
    int count() const { return int(m_document.questions.size()); }
    void setDocument(TestDocument::Document document);

    // What the checker found, per row ("" for nothing); the rows are marked.
    void setFindings(const QStringList &perRow);
    QString findings(int row) const { return m_findings.value(row); }

    // The edits, for the undo commands. `field` -1 is the question's text, 0..3 an answer.
    void setText(int row, int field, const QString &text);
    void setFlags(int row, const QStringList &flags);
    void setExtra(int row, const QString &extra); // `dop`: the picture's name
    void setTopic(const QString &topic);
    void insertQuestion(int row, const TestDocument::Question &question);
    TestDocument::Question removeQuestion(int row);
    void moveQuestion(int from, int to);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool dropMimeData(const QMimeData *data,
                      Qt::DropAction action,
                      int row,
                      int column,
                      const QModelIndex &parent) override;

signals:
    // Any change of the test: the editor checks it again and updates what it shows.
    void edited();
    // A row dragged to another place: the editor makes it an undoable move.
    void moveRequested(int from, int to);
    // The row the last change was about, for the editor to show.
    void touched(int row);

private:
    TestDocument::Document m_document;
    QStringList m_findings;
};
