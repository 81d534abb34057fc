/*
 * Turns a test or a class's attempts into one HTML document, wraps it with a title, a topic and
 * today's date, and paints it page by page on a paged device. The question sheet and the answer
 * key share no data: each works out the same variants again from the test, the count and the
 * options, and that is what keeps them in step. The PDF and the preview both go through the same
 * paint function and differ only in the device they hand it.
 */
#include "printing.h"

#include "charts.h"
#include "quiz/studentwalk.h"
#include "tables/safewrite.h"
#include "widgets/application.h"

#include <QBuffer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QLocale>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <numeric>

namespace Printing {

namespace {

// The layout works in the screen's units and is scaled to the device, so a page looks the same
// on a 300 dpi PDF and on a 600 dpi printer.
constexpr double LayoutDpi = 96;
// Indexed by the answer's printed place, not its place in the test. It needs a letter for each of
// the AnswerCount answers that can be printed.
const QString AnswerLetters = QStringLiteral("АБВГ");

// Escaping goes first: a "<" typed in a question prints as text, while the <br> put in afterwards
// stays a tag.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

// Places of the answers that hold more than white space, in the test's order. With the second of
// four answers blank the result is 0, 2, 3. A list shorter than AnswerCount is no error, as
// value() reads a missing answer as empty.
QList<int> filledAnswers(const TestDocument::Question &question)
{
    QList<int> filled;
    for (int i = 0; i < TestDocument::AnswerCount; ++i) {
        if (!question.answers.value(i).trimmed().isEmpty()) {
            filled.append(i);
        }
    }
    return filled;
}

// The date is fixed here, not when the pages are painted. Copies of a Printout share one
// QTextDocument, so the page size paint() sets on it is seen through each copy.
Printout printout(const QString &title, const QString &topic, const QString &html)
{
    Printout p{title, topic, QDate::currentDate(), std::make_shared<QTextDocument>()};
    QFont font(QStringLiteral("Liberation Serif"));
    font.setPointSizeF(11);
    p.document->setDefaultFont(font);
    p.document->setHtml(html);
    return p;
}

// Both texts go into one arg() call, which fills the places in a single pass: a "%2" typed in the
// title is left as it is.
QString heading(const QString &title, const QString &topic)
{
    return QStringLiteral("<h2 align=\"center\">%1</h2><h3 align=\"center\">%2</h3>")
        .arg(escaped(title), escaped(topic));
}

// `draw` works in layout units with a margin of 4 on each side. A size of 220 x 160 makes an image
// of 660 x 480 pixels and hands `draw` an area of 212 x 152.
QImage chartImage(const QSize &size, const std::function<void(QPainter &, const QRectF &)> &draw)
{
    // Drawn at three times the layout's size, for print.
    QImage image(size * 3, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is filled before anything is drawn.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(3, 3);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(Qt::black);
    draw(painter, QRectF(QPointF(4, 4), QSizeF(size) - QSizeF(8, 8)));
    painter.end();
    // With this ratio the 660 x 480 pixels count as 220 x 160 units, the size that was asked for.
    image.setDevicePixelRatio(3);
    return image;
}

} // namespace

// Plays a student walk through with no student: start it, note the current question and its answer
// order, step on until the last. The options' draw and shuffling are thus the walk's own and are
// not repeated here. In the result `questions` is in printed order, but `answers` is indexed by
// the question's place in the test, so callers have to go through the question's index to reach
// its answers.
Variant variant(const TestDocument::Document &test,
                int number,
                int count,
                const TestOptions::Options &options)
{
    // The test as its save numbers it, so the walk asks every question in the editor's order.
    const QList<TestTables::Question> questions = TestDocument::records(test);
    TestOptions::Options asked = options;
    // With several variants both shuffles are forced on, whatever the options say; a single one
    // follows the options as given.
    if (count > 1) {
        asked.shuffleQuestions = true;
        asked.shuffleAnswers = true;
    }
    asked.minutes = 0;
    StudentWalk walk(questions, QString::number(questions.size()), asked);
    // Seeded from the topic and the number, so the sheets printed today and the key printed
    // tomorrow agree.
    walk.setSeed(qHash(test.topic, 0x0C3E) ^ quint32(number) * 0x9E3779B9u);
    walk.start();
    Variant v;
    v.number = number;
    // Done for all questions before the walk, so that one the walk does not ask still has its
    // entry and the indexes of `answers` stay those of the test.
    for (const TestDocument::Question &question : test.questions) {
        v.answers.append(filledAnswers(question));
    }
    // Bounded by the number of questions, so the loop ends even if the walk does not report a last
    // one.
    for (qsizetype step = 0; step < questions.size(); ++step) {
        const StudentWalk::Question *shown = walk.current();
        if (!shown) {
            break;
        }
        // The pointer is into the walk's own list, so its distance from the start of that list is
        // the question's place: the third question gives 2. This relies on records() keeping the
        // document's order.
        const int index = int(shown - walk.questions().constData());
        v.questions.append(index);
        // The walk places all four; the sheet prints the filled ones in that order.
        QList<int> placed;
        // An order of 2, 0, 3, 1 with answer 1 blank gives 2, 0, 3, which the sheet then letters
        // А, Б, В without a gap.
        for (const int answer : walk.answerOrder()) {
            if (v.answers[index].contains(answer)) {
                placed.append(answer);
            }
        }
        v.answers[index] = placed;
        // Tested before the step, so that next() is not called on the last question.
        if (walk.onLast()) {
            break;
        }
        walk.next();
    }
    return v;
}

// All variants go into one document, each from a new page with its own heading and name line. The
// page numbers at the foot therefore run through the whole printout, not through one variant.
Printout questionSheet(const TestDocument::Document &test,
                       int variants,
                       const TestOptions::Options &options)
{
    QString html;
    // A count of zero or less still prints one sheet, without a variant heading.
    for (int n = 1; n <= std::max(1, variants); ++n) {
        const Variant v = variant(test, n, variants, options);
        html += n > 1 ? QStringLiteral("<div style=\"page-break-before: always\"></div>")
                      : QString();
        html += heading(QStringLiteral("Вопросы теста"), test.topic);
        if (variants > 1) {
            html += QStringLiteral("<h3 align=\"center\">Вариант %1</h3>").arg(n);
        }
        html += QStringLiteral("<p>Фамилия и имя: ______________________________ "
                               "Класс: ________ Дата: ____________</p>");
        for (qsizetype i = 0; i < v.questions.size(); ++i) {
            const TestDocument::Question &q = test.questions[v.questions[i]];
            // The question's text goes in last: with chained arg() calls a "%2" typed in it would
            // otherwise be filled by a later call.
            html += QStringLiteral("<p><b>%1.</b> %2</p><p style=\"margin-left: 24px\">")
                        .arg(i + 1)
                        .arg(escaped(q.text));
            // The answers are looked up by the question's place in the test, while the number
            // printed beside it is its place on this sheet.
            const QList<int> &answers = v.answers[v.questions[i]];
            for (qsizetype a = 0; a < answers.size(); ++a) {
                html += QStringLiteral("%1) %2<br>")
                            .arg(AnswerLetters[a])
                            .arg(escaped(q.answers[answers[a]]));
            }
            html += QStringLiteral("</p>");
        }
    }
    return printout(QStringLiteral("Вопросы теста"), test.topic, html);
}

// Calls variant() with the same arguments as the question sheet does, so the test, the count and
// the options must be those the sheets were printed with. A key made for 1 variant need not match
// variant 1 of 3, where the shuffles are forced on.
Printout answerKey(const TestDocument::Document &test,
                   int variants,
                   const TestOptions::Options &options)
{
    QString html = heading(QStringLiteral("Ключ ответов"), test.topic);
    for (int n = 1; n <= std::max(1, variants); ++n) {
        const Variant v = variant(test, n, variants, options);
        if (variants > 1) {
            html += QStringLiteral("<h3>Вариант %1</h3>").arg(n);
        }
        html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">"
                               "<tr><th>Вопрос</th><th>Верный ответ</th></tr>");
        for (qsizetype i = 0; i < v.questions.size(); ++i) {
            const TestDocument::Question &q = test.questions[v.questions[i]];
            // The letter comes from the place of the right answer among the printed ones: if
            // answer 2 is right and the printed order is 2, 0, 3, the key says А. An answer that
            // is not printed is not found, and the row gets the dash.
            const qsizetype at = v.answers[v.questions[i]].indexOf(q.correct());
            html += QStringLiteral("<tr><td align=\"right\">%1</td><td>%2</td></tr>")
                        .arg(i + 1)
                        .arg(at < 0
                                 ? QStringLiteral("— (нет одного верного)")
                                 : QStringLiteral("%1) %2").arg(AnswerLetters[at],
                                                                escaped(q.answers[q.correct()])));
        }
        html += QStringLiteral("</table>");
    }
    return printout(QStringLiteral("Ключ ответов"), test.topic, html);
}

// The two pictures are named in the HTML by "chart:" addresses and supplied at the end with
// addResource(). The names in both places must match, or the document has no image to put there.
Printout classSheet(const QString &topic, const QList<Attempts::Attempt> &attempts)
{
    const QList<Results::QuestionStats> stats = Results::hardestFirst(Results::statistics(attempts));
    const Results::GradeCounts grades = Results::gradeCounts(attempts);
    QString html = heading(QStringLiteral("Результаты класса"), topic);
    // The counts run from the lowest grade up: index 0 is for «2», index 3 for «5».
    html += QStringLiteral("<p>Попыток: %1. Оценки: «5» — %2, «4» — %3, «3» — %4, «2» — %5.</p>")
                .arg(attempts.size())
                .arg(grades[3])
                .arg(grades[2])
                .arg(grades[1])
                .arg(grades[0]);
    html += QStringLiteral("<p><img src=\"chart:grades\"> <img src=\"chart:shares\"></p>");
    html += QStringLiteral("<h3>Вопросы, самые трудные первыми</h3>"
                           "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\">"
                           "<tr><th>№</th><th>Вопрос</th><th>Верно</th>"
                           "<th>Частый неверный ответ</th><th>Без ответа</th></tr>");
    // All values go into one arg() call, so a percent sign with a digit in a question or an answer
    // is not taken for a placeholder. A commonWrong of 0 prints as a dash.
    for (const Results::QuestionStats &q : stats) {
        html += QStringLiteral("<tr><td align=\"right\">%1</td><td>%2</td>"
                               "<td align=\"right\">%3 % (%4 из %5)</td><td>%6</td>"
                               "<td align=\"right\">%7</td></tr>")
                    .arg(QString::number(q.number),
                         escaped(Results::cut(q.question, 2000)),
                         QString::number(qRound(q.rightShare() * 100)),
                         QString::number(q.right),
                         QString::number(q.asked),
                         q.commonWrong ? QStringLiteral("%1: %2 (%3)")
                                             .arg(QString::number(q.commonWrong),
                                                  escaped(Results::cut(q.commonWrongText,
                                                                       Results::CellLength)),
                                                  QString::number(q.commonWrongCount))
                                       : QStringLiteral("—"),
                         QString::number(q.unanswered));
    }
    html += QStringLiteral("</table><h3>Ученики</h3>"
                           "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\">"
                           "<tr><th>Дата</th><th>Ученик</th><th>Класс</th><th>Верно</th>"
                           "<th>Оценка</th></tr>");
    // The attempts are listed in the order they were passed in; unlike the questions, they are not
    // sorted here.
    for (const Attempts::Attempt &a : attempts) {
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td align=\"right\">%4 из "
                               "%5</td><td align=\"right\">%6</td></tr>")
                    .arg(Results::shownDate(a.finished),
                         escaped(Results::cut(a.name, Results::CellLength)),
                         escaped(Results::shownClass(Results::cut(a.className, 60))),
                         QString::number(a.correct),
                         QString::number(a.total),
                         QString::number(a.grade));
    }
    html += QStringLiteral("</table>");
    Printout p = printout(QStringLiteral("Результаты класса"), topic, html);
    p.document->addResource(QTextDocument::ImageResource,
                            QUrl(QStringLiteral("chart:grades")),
                            chartImage({220, 160}, [&](QPainter &painter, const QRectF &area) {
                                Charts::paintGrades(painter, area, grades);
                            }));
    // 16 units a question for 3 to 30 questions, plus 10: 2 questions give 58, 12 give 202, and
    // 100 stop at 490, so that a long test does not make the picture outgrow the page.
    const int shareHeight = int(std::clamp<qsizetype>(stats.size(), 3, 30)) * 16 + 10;
    p.document->addResource(QTextDocument::ImageResource,
                            QUrl(QStringLiteral("chart:shares")),
                            chartImage({380, shareHeight},
                                       [&](QPainter &painter, const QRectF &area) {
                                           Charts::paintShares(painter, area, stats);
                                       }));
    return p;
}

// The document is treated as one tall strip of slices `body` high. Each page shows one slice
// between a band at the head and a band at the foot. The page size is set on the shared document,
// so painting the same Printout on another device lays it out anew.
void paint(const Printout &printout, QPagedPaintDevice &device)
{
    QPainter painter(&device);
    // Device dots to one layout unit. At 300 dpi this is 3.125, so 2126 dots across make about 680
    // units.
    const double scale = device.logicalDpiX() / LayoutDpi;
    const QSizeF page(device.width() / scale, device.height() / scale);
    // In layout units, which the painter scales to the device.
    QFont small(QStringLiteral("Liberation Sans"));
    small.setPixelSize(11);
    // Two lines of the small font. The texts use 0.8 of the band, and the rest is the gap between
    // them and the body.
    const double band = QFontMetricsF(small).height() * 2;
    QTextDocument &document = *printout.document;
    // Set before pageCount() is asked, since the count is of pages of this height.
    document.setPageSize(QSizeF(page.width(), page.height() - 2 * band));
    const int pages = document.pageCount();
    const double body = page.height() - 2 * band;
    const QString date = printout.date.toString(QStringLiteral("dd.MM.yyyy"));
    for (int i = 0; i < pages; ++i) {
        if (i > 0) {
            // The device starts on its first page by itself; calling this for i = 0 too would
            // leave a blank sheet in front.
            device.newPage();
        }
        // The scale and the shift below are for one page only. Without the save and restore they
        // would pile up from page to page.
        painter.save();
        painter.scale(scale, scale);
        painter.setFont(small);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, 0, page.width(), band * 0.8),
                         Qt::AlignLeft | Qt::AlignTop,
                         QStringLiteral("%1 — %2").arg(printout.topic, printout.title));
        painter.drawText(QRectF(0, 0, page.width(), band * 0.8),
                         Qt::AlignRight | Qt::AlignTop,
                         date);
        painter.drawText(QRectF(0, page.height() - band * 0.8, page.width(), band * 0.8),
                         Qt::AlignHCenter | Qt::AlignBottom,
                         QStringLiteral("Страница %1 из %2").arg(i + 1).arg(pages));
        // Moves slice i to just under the head band. With a body of 900 and a band of 25, the
        // third page is shifted by 25 - 1800, so the strip's 1800 lands at 25. The rectangle given
        // to drawContents() is in the strip's own units and keeps the neighbouring slices off the
        // page.
        painter.translate(0, band - body * i);
        document.drawContents(&painter, QRectF(0, body * i, page.width(), body));
        painter.restore();
    }
}

QByteArray pdf(const Printout &printout)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block ends the writer's life before the buffer is read, so the writer is done
        // with it by then.
        QPdfWriter writer(&buffer);
        writer.setResolution(300);
        writer.setTitle(QStringLiteral("%1 — %2").arg(printout.topic, printout.title));
        writer.setCreator(QStringLiteral("Otsenka"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                         QPageLayout::Portrait,
                                         QMarginsF(15, 15, 15, 15),
                                         QPageLayout::Millimeter));
        paint(printout, writer);
    }
    return buffer.data();
}

// The whole PDF is made in memory before the path is touched, so trouble in the layout leaves an
// existing file as it was.
void savePdf(const Printout &printout, const QString &path)
{
    SafeWrite::writeAtomically(path, pdf(printout));
}

// The pages on the screen and on paper come from the same paint() and the same `printer`. The
// handlers capture locals by reference, which holds because exec() does not return until the
// dialog is closed.
void preview(const Printout &printout, QWidget *parent)
{
    QPrinter printer(QPrinter::HighResolution);
    // A4 unless the system's printer set-up names its own paper.
    if (printer.pageLayout().pageSize().id() == QPageSize::Letter
        && QLocale().country() != QLocale::UnitedStates) {
        // Only Letter outside the United States is replaced; another paper the set-up names is
        // left alone.
        printer.setPageSize(QPageSize(QPageSize::A4));
    }
    printer.setDocName(QStringLiteral("%1 — %2").arg(printout.topic, printout.title));
    // Our own preview rather than Qt's: its printing to a file would write the PDF past the one
    // safe write, so a file goes through "Сохранить в PDF…" and the printer dialog only prints.
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Предварительный просмотр — %1").arg(printout.title));
    auto *view = new QPrintPreviewWidget(&printer, &dialog);
    view->setAccessibleName(QStringLiteral("Страницы: %1").arg(printout.title));
    QObject::connect(view, &QPrintPreviewWidget::paintRequested, &dialog, [&](QPrinter *p) {
        paint(printout, *p);
    });
    auto *buttons = new QDialogButtonBox(&dialog);
    QPushButton *print = buttons->addButton(QStringLiteral("&Печать…"),
                                            QDialogButtonBox::AcceptRole);
    QPushButton *toPdf = buttons->addButton(QStringLiteral("Сохранить в P&DF…"),
                                            QDialogButtonBox::ActionRole);
    buttons->addButton(QStringLiteral("&Закрыть"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(print, &QPushButton::clicked, &dialog, [&] {
        // The chooser writes its choice into the `printer` the view already holds, so print() goes
        // to the printer chosen here. Cancelling leaves the preview open.
        QPrintDialog chooser(&printer, &dialog);
        chooser.setOption(QAbstractPrintDialog::PrintToFile, false);
        if (chooser.exec() == QDialog::Accepted) {
            view->print();
            dialog.accept();
        }
    });
    QObject::connect(toPdf, &QPushButton::clicked, &dialog, [&] {
        const QString path = QFileDialog::getSaveFileName(&dialog,
                                                          QStringLiteral("Сохранить в PDF"),
                                                          printout.title + QStringLiteral(".pdf"),
                                                          QStringLiteral("PDF (*.pdf)"));
        // An empty path means the file dialog was cancelled. savePdf() reports a failed write by
        // an exception, so it is called through Application->run and not straight from the slot.
        if (!path.isEmpty()) {
            Application->run([&] { savePdf(printout, path); });
        }
    });
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(view, 1);
    layout->addWidget(buttons);
    dialog.resize(800, 900);
    view->fitToWidth();
    view->setFocus();
    dialog.exec();
}

} // namespace Printing
