/*
 * Shows the grades of students across several tests in one table, with filters and a CSV export.
 * showTests reads the folders into m_sources and sets the filters to match; rebuild then makes
 * m_book from m_sources and the filters and fills the table from it. A changed filter runs only
 * rebuild, while adding a folder or reloading goes through showTests and reads everything again.
 * The export writes m_book, so it follows the filters as they stand.
 */
#include "classview.h"

#include "resultsview.h"

#include "tables/safewrite.h"
#include "widgets/application.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Makes a read-only item: the flags leave out editing. The table takes ownership once the item is
// passed to setItem.
QTableWidgetItem *cell(const QString &text, Qt::Alignment alignment = Qt::AlignLeft)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(alignment | Qt::AlignVCenter);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

} // namespace

ClassView::ClassView(QWidget *parent)
    : QDialog(parent)
    , m_table(new QTableWidget(this))
    , m_class(new QComboBox(this))
    , m_from(new QDateEdit(this))
    , m_to(new QDateEdit(this))
    , m_summary(new QLabel(this))
    , m_problems(new QLabel(this))
{
    setWindowTitle(QStringLiteral("Класс по тестам"));
    setSizeGripEnabled(true);
    m_table->setObjectName(QStringLiteral("classTable"));
    m_table->setAccessibleName(QStringLiteral("Ученики и тесты"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setAlternatingRowColors(true);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // rebuild fills the table by row number and puts the averages in the last row; sorting would
    // move rows while they are being filled and pull the averages in among the students.
    m_table->setSortingEnabled(false);
    m_class->setObjectName(QStringLiteral("classFilter"));
    for (QDateEdit *date : {m_from, m_to}) {
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    }
    m_from->setObjectName(QStringLiteral("fromDate"));
    m_to->setObjectName(QStringLiteral("toDate"));
    // Topics and problem texts are shown as written, never read as markup.
    m_problems->setTextFormat(Qt::PlainText);
    m_problems->setWordWrap(true);

    auto *filters = ResultsView::filterRow(this, m_class, m_from, m_to);

    auto *buttons = new QDialogButtonBox(this);
    // Buttons with ActionRole don't close the dialog, so each needs its own connection below.
    QPushButton *addButton = buttons->addButton(QStringLiteral("&Добавить тесты…"),
                                                QDialogButtonBox::ActionRole);
    QPushButton *exportButton = buttons->addButton(QStringLiteral("&Экспорт в CSV…"),
                                                   QDialogButtonBox::ActionRole);
    exportButton->setObjectName(QStringLiteral("exportCsv"));
    QPushButton *reloadButton = buttons->addButton(QStringLiteral("&Обновить"),
                                                   QDialogButtonBox::ActionRole);
    buttons->addButton(QStringLiteral("&Закрыть"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(addButton, &QPushButton::clicked, this, &ClassView::chooseFolder);
    connect(exportButton, &QPushButton::clicked, this, &ClassView::chooseExport);
    connect(reloadButton, &QPushButton::clicked, this, [this] { showTests(m_folders); });

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(m_summary);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_problems);
    layout->addWidget(buttons);

    // Connected after the widgets are set up, so the set-up itself triggers no rebuild.
    connect(m_class, &QComboBox::currentIndexChanged, this, &ClassView::rebuild);
    connect(m_from, &QDateEdit::dateChanged, this, &ClassView::rebuild);
    connect(m_to, &QDateEdit::dateChanged, this, &ClassView::rebuild);
    resize(900, 560);
}

void ClassView::showTests(const QStringList &folders)
{
    // The reload button passes m_folders itself, in which case this assignment changes nothing.
    m_folders = folders;
    QStringList tests;
    for (const QString &folder : folders) {
        for (const QString &test : ClassBook::testFolders(folder)) {
            // A test reached through two of the folders is taken once, at its first place. Paths
            // are compared as text.
            if (!tests.contains(test)) {
                tests.append(test);
            }
        }
    }
    m_sources = ClassBook::read(tests);

    // The filters offer every class and the whole period of what was read.
    const ClassBook::Book all = ClassBook::build(m_sources);
    // Both stay invalid until the first entry is met, and that is also how the code below sees
    // that there were no results.
    QDate first;
    QDate last;
    QStringList problems;
    for (const ClassBook::Source &source : m_sources) {
        if (!source.problem.isEmpty()) {
            problems.append(source.problem);
        }
        if (!source.results.skipped.isEmpty()) {
            problems.append(QStringLiteral("%1: не прочитано файлов в папке results: %2")
                                .arg(source.topic)
                                .arg(source.results.skipped.size()));
        }
        for (const Results::Entry &entry : source.results.entries) {
            const QDate day = entry.attempt.finished.date();
            first = first.isValid() ? std::min(first, day) : day;
            last = last.isValid() ? std::max(last, day) : day;
        }
    }
    m_problems->setText(problems.join(QLatin1Char('\n')));
    m_problems->setVisible(!problems.isEmpty());
    // Remembered before the list is cleared. Index 0 is the entry for all classes, so only a
    // higher index names a class.
    const QString chosen = m_class->currentIndex() > 0 ? m_class->currentText() : QString();
    {
        // Clearing the list and setting the dates would each call rebuild with half-set filters.
        // The signals stay blocked to the end of this block, and one rebuild follows it.
        const QSignalBlocker classBlock(m_class);
        const QSignalBlocker fromBlock(m_from);
        const QSignalBlocker toBlock(m_to);
        m_class->clear();
        m_class->addItem(QStringLiteral("Все классы"));
        m_class->addItems(all.classes);
        // findText gives -1 when the class is no longer among those read, and max turns that into
        // 0, all classes.
        m_class->setCurrentIndex(std::max(0, m_class->findText(chosen)));
        const QDate today = QDate::currentDate();
        // The class chosen survives a reload, but the period is always set back to the whole span
        // of the results, or to today when there are none.
        m_from->setDate(first.isValid() ? first : today);
        m_to->setDate(last.isValid() ? last : today);
    }
    rebuild();
}

// Reads the folders already shown again along with the new one. Adding a folder twice doesn't
// double its tests, since showTests drops repeats.
void ClassView::add(const QString &folder)
{
    showTests(m_folders + QStringList{folder});
}

// Builds the book for the current filters and fills the whole table anew. Must follow every change
// of m_sources, or the table and the export would show the old book.
void ClassView::rebuild()
{
    ClassBook::Filter filter;
    filter.className = m_class->currentIndex() > 0 ? m_class->currentText() : QString();
    filter.from = m_from->date();
    filter.to = m_to->date();
    m_book = ClassBook::build(m_sources, filter);

    const qsizetype tests = m_book.tests.size();
    // The columns are student, class, one per test, then the average. With 3 tests that makes 6
    // columns: grades in 2 to 4, the average in 5. Hence the + 2 wherever a test's index becomes a
    // column.
    QStringList headers{QStringLiteral("Ученик"), QStringLiteral("Класс")};
    for (const ClassBook::Source *test : m_book.tests) {
        headers.append(Results::cut(test->topic, 60));
    }
    headers.append(QStringLiteral("Средняя"));
    // Deletes the old items and headers but keeps the table's size, so both counts and the headers
    // are set again.
    m_table->clear();
    m_table->setColumnCount(int(headers.size()));
    m_table->setHorizontalHeaderLabels(headers);
    // One row more than there are students, for the averages per test.
    m_table->setRowCount(int(m_book.students.size()) + 1);
    for (int row = 0; row < m_book.students.size(); ++row) {
        const ClassBook::Student &student = m_book.students[row];
        m_table->setItem(row, 0, cell(Results::cut(student.name, Results::CellLength)));
        m_table->setItem(row, 1, cell(Results::cut(student.className, Results::CellLength)));
        for (qsizetype column = 0; column < tests; ++column) {
            // Cells stand in the order of m_book.tests. An empty optional gives a blank cell
            // without a tooltip.
            const std::optional<ClassBook::Cell> &grade = student.cells[column];
            QTableWidgetItem *item = cell(grade ? ClassBook::shownCell(*grade) : QString(),
                                          Qt::AlignCenter);
            if (grade) {
                item->setToolTip(
                    QStringLiteral("Последняя попытка %1: оценка %2\nЛучшая %3: оценка %4\n"
                                   "Попыток: %5")
                        .arg(Results::shownDate(grade->lastFinished))
                        .arg(grade->lastGrade)
                        .arg(Results::shownDate(grade->bestFinished))
                        .arg(grade->bestGrade)
                        .arg(grade->count));
            }
            m_table->setItem(row, int(column) + 2, item);
        }
        m_table->setItem(row,
                         int(tests) + 2,
                         cell(ClassBook::shownAverage(student.average()), Qt::AlignRight));
    }
    // Student rows run from 0, so their number is the index of the row after them: with 25
    // students the averages stand in row 25.
    const int averages = int(m_book.students.size());
    QTableWidgetItem *label = cell(QStringLiteral("Средняя по тесту"));
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    // In this row the class column and the last column get no item, so table()->item() returns
    // null there.
    m_table->setItem(averages, 0, label);
    for (qsizetype column = 0; column < tests; ++column) {
        m_table->setItem(averages,
                         int(column) + 2,
                         cell(ClassBook::shownAverage(m_book.average(column)), Qt::AlignCenter));
    }
    // Looks at the sources and not at the filtered book: a filter that matches nobody still gives
    // the line with the counts.
    m_summary->setText(m_sources.isEmpty()
                           ? QStringLiteral("В выбранных папках нет тестов.")
                           : QStringLiteral("Тестов: %1, учеников: %2. В клетке — оценка за "
                                            "последнюю попытку; наведите, чтобы увидеть лучшую.")
                                 .arg(tests)
                                 .arg(m_book.students.size()));
}

// Writes the book behind the table, not the table's own cells.
bool ClassView::exportCsv(const QString &path)
{
    bool written = false;
    Application->run([&] {
        SafeWrite::writeAtomically(path, ClassBook::csv(m_book));
        // Reached only if the write didn't throw; otherwise the result stays false.
        written = true;
    });
    return written;
}

void ClassView::chooseFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this,
                                                             QStringLiteral(
                                                                 "Папка с тестами или тест"),
                                                             m_folders.value(0));
    // The folder is empty when the dialog was cancelled; the same goes for the path in
    // chooseExport.
    if (!folder.isEmpty()) {
        add(folder);
    }
}

void ClassView::chooseExport()
{
    const QString path = QFileDialog::getSaveFileName(this,
                                                      QStringLiteral("Экспорт сводки по классу"),
                                                      QDir(m_folders.value(0))
                                                          .filePath(QStringLiteral("класс.csv")),
                                                      QStringLiteral("Таблица CSV (*.csv)"));
    if (!path.isEmpty()) {
        exportCsv(path);
    }
}
