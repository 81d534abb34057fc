/*
 * Shows the recorded attempts of one test in a dialog: an attempts table, two charts, statistics
 * per question and the chosen question in full, with export to CSV and PDF and printing. reload()
 * reads everything into m_results. The table model and the filter only point into that, so they
 * are detached before it is replaced and attached again after. A changed filter runs
 * applyFilter(), which ends in updateStatistics(); a changed selection goes straight to
 * updateStatistics(). That fills m_stats, which the charts, the statistics table, the details pane
 * and the statistics export share. Work that may fail goes through Application->run.
 */
#include "resultsview.h"

#include "charts.h"
#include "printing.h"
#include "quiz/attempt.h"
#include "quiz/testoptions.h"
#include "tables/exception.h"
#include "tables/safewrite.h"
#include "widgets/application.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <set>

namespace {

// The order matters: headerData() lists its titles in it, and data() right-aligns everything from
// CorrectColumn on. A new column needs a title at the same place and a case in both switches of
// data(). ColumnCount must stay last, since its value (7 here) is the number of columns.
enum Column {
    DateColumn,
    NameColumn,
    ClassColumn,
    CorrectColumn,
    TotalColumn,
    GradeColumn,
    TimeColumn,
    ColumnCount
};
// Sorting has a role of its own because the shown texts don't compare well: as text "10" comes
// before "9", and a day-first date sorts by day before year.
constexpr int SortRole = Qt::UserRole + 1;

// Takes a share from 0 to 1 and rounds to a whole percent: 2 of 3 is 0.667, shown as "67 %".
QString percent(double share)
{
    return QStringLiteral("%1 %").arg(qRound(share * 100));
}

// A question cell shows its first line, cut: a planted megabyte must not be laid out.
QString firstLine(const QString &text)
{
    // Without a line break indexOf gives -1 and the whole text is taken; either way the result is
    // cut to CellLength.
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    return Results::cut(end < 0 ? text : text.left(end), Results::CellLength);
}

} // namespace

// The attempts as read, one row each; the texts are made when a row is drawn, so opening ten
// thousand attempts makes no ten thousand items.
class AttemptModel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The list is borrowed, not copied: it must stay alive and unchanged until the next reset().
    // Null makes the table empty. The pointer is swapped between begin and end of a model reset,
    // so the views and the filter drop what they remember of the old rows.
    void reset(const QList<Results::Entry> *entries)
    {
        beginResetModel();
        m_entries = entries;
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        // A table has no rows below a cell, hence 0 for a valid parent. Returning 0 without a list
        // is also what lets data() use m_entries unchecked: with no rows, no valid index is asked
        // for.
        return parent.isValid() || !m_entries ? 0 : int(m_entries->size());
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : ColumnCount;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // In the order of Column, and built once, on the first call. value() gives an empty text
        // for a section outside the list.
        static const QStringList headers{QStringLiteral("Дата"),
                                         QStringLiteral("Ученик"),
                                         QStringLiteral("Класс"),
                                         QStringLiteral("Верно"),
                                         QStringLiteral("Вопросов"),
                                         QStringLiteral("Оценка"),
                                         QStringLiteral("Время (мин)")};
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
            return headers.value(section);
        }
        return {};
    }
    // Each role reads the attempt directly: display gives shortened or formatted values, SortRole
    // the raw ones behind them. A role or column not handled here falls through to the empty
    // QVariant at the end.
    QVariant data(const QModelIndex &index, int role) const override
    {
        const Attempts::Attempt &a = (*m_entries)[index.row()].attempt;
        if (role == Qt::DisplayRole) {
            switch (index.column()) {
            case DateColumn:
                return Results::shownDate(a.finished);
            case NameColumn:
                return Results::cut(a.name, Results::CellLength);
            case ClassColumn:
                return Results::cut(a.className, Results::CellLength);
            case CorrectColumn:
                return a.correct;
            case TotalColumn:
                return a.total;
            case GradeColumn:
                return a.grade;
            case TimeColumn:
                return Results::shownMinutes(a.minutes());
            }
        } else if (role == Qt::ToolTipRole && index.column() == NameColumn
                   && a.name.size() > Results::CellLength) {
            // The tooltip exists only for a name the cell has cut, and it has a limit too,
            // TooltipLength.
            return Results::cut(a.name, Results::TooltipLength);
        } else if (role == SortRole) {
            switch (index.column()) {
            case DateColumn:
                // Milliseconds since the epoch, so two attempts on the same day still sort by
                // their time.
                return a.finished.toMSecsSinceEpoch();
            case NameColumn:
                // The uncut name, so names that differ only beyond CellLength still sort properly.
                return a.name;
            case ClassColumn:
                return a.className;
            case CorrectColumn:
                return a.correct;
            case TotalColumn:
                return a.total;
            case GradeColumn:
                return a.grade;
            case TimeColumn:
                return a.minutes();
            }
        } else if (role == Qt::TextAlignmentRole && index.column() >= CorrectColumn) {
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        }
        return {};
    }

private:
    // Not owned: points at the entries in the dialog's m_results, or is null while they are being
    // replaced.
    const QList<Results::Entry> *m_entries = nullptr;
};

// Class and dates; each attempt's folded class is worked out once per reading, so choosing a
// class costs one comparison per attempt.
class AttemptFilter : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    // One folded class per source row, in the order of the entries. This doesn't filter again by
    // itself: the keys must be in place before the model gets its new rows, because
    // filterAcceptsRow() indexes them by source row.
    void setKeys(QList<QString> keys) { m_keys = std::move(keys); }
    // An empty class key lets every class through. Both dates are inclusive, so the same day in
    // both shows that day's attempts. invalidateFilter() then tests the rows again and leaves the
    // sort order as it is.
    void setFilter(const QString &classKey, QDate from, QDate to)
    {
        m_class = classKey;
        m_from = from;
        m_to = to;
        invalidateFilter();
    }
    // The same list the source model shows, not owned. It has to be set before the model is given
    // rows, since filterAcceptsRow() uses it without a null check.
    const QList<Results::Entry> *entries = nullptr;

protected:
    // The row here is the source model's, not the one on screen, so it indexes both the entries
    // and m_keys directly. The time of day plays no part: only the date of finishing is compared.
    bool filterAcceptsRow(int row, const QModelIndex &) const override
    {
        const QDate day = (*entries)[row].attempt.finished.date();
        return (m_class.isEmpty() || m_keys[row] == m_class) && day >= m_from && day <= m_to;
    }

private:
    QList<QString> m_keys;
    QString m_class;
    QDate m_from;
    QDate m_to;
};

// Builds the labels and lays out the three controls the caller has made. Each label is the buddy
// of its control, so the label's mnemonic key moves the focus there. The layout returned has no
// parent yet: the caller has to add it to its own layout, which then owns it.
QHBoxLayout *ResultsView::filterRow(QWidget *parent,
                                    QComboBox *klass,
                                    QDateEdit *from,
                                    QDateEdit *to)
{
    auto *filters = new QHBoxLayout;
    auto *classLabel = new QLabel(QStringLiteral("&Класс:"), parent);
    classLabel->setBuddy(klass);
    auto *fromLabel = new QLabel(QStringLiteral("&с"), parent);
    fromLabel->setBuddy(from);
    auto *toLabel = new QLabel(QStringLiteral("&по"), parent);
    toLabel->setBuddy(to);
    filters->addWidget(classLabel);
    filters->addWidget(klass, 1);
    filters->addSpacing(12);
    filters->addWidget(fromLabel);
    filters->addWidget(from);
    filters->addWidget(toLabel);
    filters->addWidget(to);
    filters->addStretch();
    return filters;
}

// Builds the widgets, connects them and only then calls reload(), which needs them all: it fills
// the filters, the tables, the charts and the details. The widgets are children of the dialog or
// are handed over to its layouts and splitters, so Qt deletes them with it.
ResultsView::ResultsView(const QString &testFolder, QWidget *parent)
    : QDialog(parent)
    , m_folder(testFolder)
    , m_model(new AttemptModel(this))
    , m_filter(new AttemptFilter(this))
    , m_attempts(new QTableView(this))
    , m_statistics(new QTableWidget(0, 5, this))
    , m_details(new QPlainTextEdit(this))
    , m_gradeChart(new ChartWidget(ChartWidget::Grades, this))
    , m_shareChart(new ChartWidget(ChartWidget::Shares, this))
    , m_class(new QComboBox(this))
    , m_from(new QDateEdit(this))
    , m_to(new QDateEdit(this))
    , m_summary(new QLabel(this))
    , m_skipped(new QLabel(this))
    , m_journalOff(new QWidget(this))
    , m_journalOn(new QPushButton(QStringLiteral("&Включить журнал"), m_journalOff))
{
    setWindowTitle(QStringLiteral("Результаты — %1").arg(QDir(testFolder).dirName()));
    setSizeGripEnabled(true);

    m_filter->setSourceModel(m_model);
    // The proxy sorts by the raw values that data() returns for SortRole; texts among them, the
    // names and classes, are compared by the rules of the user's locale.
    m_filter->setSortRole(SortRole);
    m_filter->setSortLocaleAware(true);
    m_attempts->setObjectName(QStringLiteral("attempts"));
    m_attempts->setModel(m_filter);
    m_attempts->verticalHeader()->hide();
    m_attempts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_attempts->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_attempts->setAlternatingRowColors(true);
    m_attempts->setSortingEnabled(true);
    m_attempts->sortByColumn(DateColumn, Qt::AscendingOrder); // oldest first, as in the CSV
    m_attempts->setAccessibleName(QStringLiteral("Попытки"));
    QHeaderView *attemptsHeader = m_attempts->horizontalHeader();
    // Columns fit their text, judged on the first rows so that a long journal opens at once.
    attemptsHeader->setResizeContentsPrecision(200);
    attemptsHeader->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Has to follow the call for all sections, which would set this column back to fitting its
    // contents. The name takes the width the other columns leave.
    attemptsHeader->setSectionResizeMode(NameColumn, QHeaderView::Stretch);

    m_statistics->setObjectName(QStringLiteral("statistics"));
    m_statistics->setHorizontalHeaderLabels({QStringLiteral("№"),
                                             QStringLiteral("Вопрос"),
                                             QStringLiteral("Верно"),
                                             QStringLiteral("Частый неверный ответ"),
                                             QStringLiteral("Без ответа")});
    m_statistics->verticalHeader()->hide();
    m_statistics->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_statistics->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_statistics->setSelectionMode(QAbstractItemView::SingleSelection);
    m_statistics->setAlternatingRowColors(true);
    m_statistics->setWordWrap(false);
    m_statistics->setAccessibleName(QStringLiteral("Вопросы, самые трудные первыми"));
    QHeaderView *statsHeader = m_statistics->horizontalHeader();
    statsHeader->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The two columns with long texts, the question and the common wrong answer, share the width
    // left over; as above, set after the mode for all columns.
    statsHeader->setSectionResizeMode(1, QHeaderView::Stretch);
    statsHeader->setSectionResizeMode(3, QHeaderView::Stretch);

    m_details->setObjectName(QStringLiteral("questionDetails"));
    m_details->setReadOnly(true);
    m_details->setAccessibleName(QStringLiteral("Выбранный вопрос"));
    m_details->setPlaceholderText(QStringLiteral("Выберите вопрос, чтобы увидеть его целиком."));

    m_class->setObjectName(QStringLiteral("classFilter"));
    for (QDateEdit *date : {m_from, m_to}) {
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    }
    m_summary->setObjectName(QStringLiteral("summary"));
    m_skipped->setObjectName(QStringLiteral("skipped"));
    // The label shows file names and error texts. By default QLabel guesses the format and would
    // take something like "<b>" in a name for markup; as plain text it appears as it is.
    m_skipped->setTextFormat(Qt::PlainText);
    m_skipped->setWordWrap(true);
    m_skipped->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_journalOff->setObjectName(QStringLiteral("journalOff"));
    m_journalOn->setObjectName(QStringLiteral("journalOn"));
    auto *offLayout = new QHBoxLayout(m_journalOff);
    offLayout->setContentsMargins(0, 0, 0, 0);
    auto *offText = new QLabel(QStringLiteral("Журнал результатов выключен: ученики сдают тест без "
                                              "имени, и попытки не сохраняются."),
                               m_journalOff);
    offText->setWordWrap(true);
    offLayout->addWidget(offText, 1);
    offLayout->addWidget(m_journalOn);
    connect(m_journalOn, &QPushButton::clicked, this, &ResultsView::switchJournalOn);

    auto *filters = ResultsView::filterRow(this, m_class, m_from, m_to);

    auto *charts = new QWidget(this);
    auto *chartsLayout = new QHBoxLayout(charts);
    chartsLayout->setContentsMargins(0, 0, 0, 0);
    auto *gradeBox = new QVBoxLayout;
    gradeBox->addWidget(new QLabel(QStringLiteral("Оценки:"), charts));
    gradeBox->addWidget(m_gradeChart, 1);
    auto *shareBox = new QVBoxLayout;
    shareBox->addWidget(
        new QLabel(QStringLiteral("Верных ответов, самые трудные вопросы первыми:"), charts));
    shareBox->addWidget(m_shareChart, 1);
    chartsLayout->addLayout(gradeBox, 1);
    chartsLayout->addLayout(shareBox, 2);

    auto *statisticsLabel
        = new QLabel(QStringLiteral(
                         "Вопросы (по выбранным попыткам, без выбора — по всем показанным):"),
                     this);
    auto *lower = new QWidget(this);
    auto *lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->addWidget(statisticsLabel);
    auto *statsSplit = new QSplitter(Qt::Horizontal, lower);
    statsSplit->addWidget(m_statistics);
    statsSplit->addWidget(m_details);
    statsSplit->setStretchFactor(0, 3);
    statsSplit->setStretchFactor(1, 1);
    lowerLayout->addWidget(statsSplit, 1);
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_attempts);
    split->addWidget(charts);
    split->addWidget(lower);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *exportButton = buttons->addButton(QStringLiteral("&Экспорт в CSV…"),
                                                   QDialogButtonBox::ActionRole);
    exportButton->setObjectName(QStringLiteral("exportCsv"));
    QPushButton *statsButton = buttons->addButton(QStringLiteral("С&татистика в CSV…"),
                                                  QDialogButtonBox::ActionRole);
    statsButton->setObjectName(QStringLiteral("exportStatistics"));
    QPushButton *printButton = buttons->addButton(QStringLiteral("Пе&чать…"),
                                                  QDialogButtonBox::ActionRole);
    printButton->setObjectName(QStringLiteral("print"));
    QPushButton *pdfButton = buttons->addButton(QStringLiteral("PD&F…"),
                                                QDialogButtonBox::ActionRole);
    pdfButton->setObjectName(QStringLiteral("exportPdf"));
    QPushButton *reloadButton = buttons->addButton(QStringLiteral("&Обновить"),
                                                   QDialogButtonBox::ActionRole);
    buttons->addButton(QStringLiteral("&Закрыть"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(exportButton, &QPushButton::clicked, this, &ResultsView::chooseExport);
    connect(statsButton, &QPushButton::clicked, this, &ResultsView::chooseStatisticsExport);
    connect(printButton, &QPushButton::clicked, this, &ResultsView::print);
    connect(pdfButton, &QPushButton::clicked, this, &ResultsView::choosePdf);
    connect(reloadButton, &QPushButton::clicked, this, &ResultsView::reload);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_journalOff);
    layout->addLayout(filters);
    layout->addWidget(m_summary);
    layout->addWidget(split, 1);
    layout->addWidget(m_skipped);
    layout->addWidget(buttons);

    connect(m_class, &QComboBox::currentIndexChanged, this, &ResultsView::applyFilter);
    connect(m_from, &QDateEdit::dateChanged, this, &ResultsView::applyFilter);
    connect(m_to, &QDateEdit::dateChanged, this, &ResultsView::applyFilter);
    // Must come after setModel(), which gives the view a new selection model; a connection made
    // earlier would listen to the old one.
    connect(m_attempts->selectionModel(),
            &QItemSelectionModel::selectionChanged,
            this,
            &ResultsView::updateStatistics);
    connect(m_statistics, &QTableWidget::itemSelectionChanged, this, &ResultsView::showDetails);

    resize(900, 700);
    reload();
}

ResultsView::~ResultsView()
{
    // The table is a child, destroyed after the attempts it shows: hidden on the way out, it
    // must find no rows to size rather than read freed attempts.
    m_model->reset(nullptr);
}

// Reads the test's attempts again and rebuilds all that depends on them. The chosen class survives
// when it is still there; the dates go back to the full range of what was read.
void ResultsView::reload()
{
    // Remembered before the box is cleared below. Index 0 is "Все классы", which is kept as an
    // empty text.
    const QString chosenClass = m_class->currentIndex() > 0 ? m_class->currentText() : QString();
    // Detach first: the model points into m_results, and the assignment on the next line frees the
    // entries it would still be showing.
    m_model->reset(nullptr);
    m_results = {};
    // m_results is already empty here, so if the reading throws, the dialog has no attempts to
    // show rather than the old ones.
    Application->run([this] { m_results = Results::read(m_folder); });
    m_journalOff->setVisible(!TestOptions::load(m_folder).options.journal);

    QStringList lines;
    for (const Results::Skipped &skipped : m_results.skipped) {
        lines.append(QStringLiteral("%1 — %2").arg(Results::cut(skipped.file, Results::CellLength),
                                                   skipped.reason));
    }
    // A folder full of unreadable files must not push the tables out of the window: with 25 of
    // them, 20 are listed, followed by "и ещё 5".
    constexpr qsizetype ShownSkipped = 20;
    if (lines.size() > ShownSkipped) {
        const qsizetype more = lines.size() - ShownSkipped;
        lines.resize(ShownSkipped);
        lines.append(QStringLiteral("и ещё %1").arg(more));
    }
    m_skipped->setText(lines.isEmpty() ? QString()
                                       : QStringLiteral("Не прочитаны файлы в папке results:\n")
                                             + lines.join(QLatin1Char('\n')));
    m_skipped->setVisible(!lines.isEmpty());

    // The filters offer what there is, each class in one spelling; the class chosen before stays.
    std::set<QString> classes;
    QList<QString> keys;
    keys.reserve(m_results.entries.size());
    QDate first;
    QDate last;
    for (const Results::Entry &entry : m_results.entries) {
        // Appended for every entry, repeats included, so that keys[i] belongs to entries[i]; the
        // filter relies on that.
        keys.append(Results::classKey(entry.attempt.className));
        classes.insert(
            Results::cut(Results::shownClass(entry.attempt.className), Results::CellLength));
        const QDate day = entry.attempt.finished.date();
        // An invalid date stands for "none seen yet", so the first attempt sets both ends and
        // later ones can only widen the range.
        first = first.isValid() ? std::min(first, day) : day;
        last = last.isValid() ? std::max(last, day) : day;
    }
    // The boxes are already connected to applyFilter(), which would otherwise run for each change
    // below with the filters half filled. The blockers hold until the function returns, and
    // applyFilter() is called once at the end instead.
    const QSignalBlocker classBlock(m_class);
    const QSignalBlocker fromBlock(m_from);
    const QSignalBlocker toBlock(m_to);
    m_class->clear();
    m_class->addItem(QStringLiteral("Все классы"));
    for (const QString &name : classes) {
        m_class->addItem(name);
    }
    // findText() gives -1 when no attempt has that class any more; max() turns that into 0, "Все
    // классы".
    m_class->setCurrentIndex(std::max(0, m_class->findText(Results::shownClass(chosenClass))));
    const QDate today = QDate::currentDate();
    // With no attempts there is no range, so both ends show today.
    m_from->setDate(first.isValid() ? first : today);
    m_to->setDate(last.isValid() ? last : today);

    // The filter gets its list and keys before the model announces the rows: from that reset on,
    // filterAcceptsRow() may be called for any of them.
    m_filter->entries = &m_results.entries;
    m_filter->setKeys(std::move(keys));
    m_model->reset(&m_results.entries);
    applyFilter();
}

// `row` is a row on screen, after filtering and sorting. mapToSource() turns it into the model's
// row, which is the index in m_results.entries. The row must exist, and the reference holds only
// until the next reload().
const Attempts::Attempt &ResultsView::attemptAt(int row) const
{
    return m_results.entries[m_filter->mapToSource(m_filter->index(row, 0)).row()].attempt;
}

// Passes the controls' state to the filter, then renews the summary and the statistics. reload()
// and switchJournalOn() call it directly, the controls through their signals.
void ResultsView::applyFilter()
{
    // The box holds the class as it is shown, so it is folded with classKey() again to compare
    // with the keys. Index 0 gives the empty key, meaning all classes.
    m_filter->setFilter(m_class->currentIndex() > 0 ? Results::classKey(m_class->currentText())
                                                    : QString(),
                        m_from->date(),
                        m_to->date());
    if (m_results.entries.isEmpty()) {
        // isHidden() rather than !isVisible(): during the constructor's reload() the dialog isn't
        // on screen yet and no child counts as visible, while isHidden() tells whether the notice
        // itself was hidden.
        m_summary->setText(!m_journalOff->isHidden()
                               ? QStringLiteral("Попыток нет.")
                               : QStringLiteral("Попыток пока нет: ни один ученик не завершил "
                                                "тест с включённым журналом."));
    } else {
        m_summary->setText(QStringLiteral("Показано попыток: %1 из %2")
                               .arg(m_filter->rowCount())
                               .arg(m_results.entries.size()));
    }
    // Needed here because a changed filter with nothing selected emits no selectionChanged, yet
    // the statistics then cover all shown attempts.
    updateStatistics();
}

// Copies of the attempts that pass the filter, in the table's current sort order. The selection
// plays no part; the CSV of attempts, the PDF and the printout take this list.
QList<Attempts::Attempt> ResultsView::shownAttempts() const
{
    QList<Attempts::Attempt> shown;
    shown.reserve(m_filter->rowCount());
    for (int row = 0; row < m_filter->rowCount(); ++row) {
        shown.append(attemptAt(row));
    }
    return shown;
}

// The attempts the statistics are about: the selected rows, or all shown ones when none is
// selected.
QList<Attempts::Attempt> ResultsView::chosenAttempts() const
{
    QModelIndexList rows = m_attempts->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        return shownAttempts();
    }
    // selectedRows() follows the way the rows were selected, not their place: choosing row 5 and
    // then row 2 may list 5 first. Sorted, the attempts come in the table's order, as from
    // shownAttempts().
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) {
        return a.row() < b.row();
    });
    QList<Attempts::Attempt> chosen;
    for (const QModelIndex &index : rows) {
        chosen.append(attemptAt(index.row()));
    }
    return chosen;
}

// Works out the statistics of the chosen attempts and refills the charts and the table from them.
// Row i of the table is m_stats[i]; showDetails() depends on this, so the table must not be made
// sortable without a mapping between the two.
void ResultsView::updateStatistics()
{
    const QList<Attempts::Attempt> chosen = chosenAttempts();
    m_stats = Results::hardestFirst(Results::statistics(chosen));
    m_gradeChart->setGrades(Results::gradeCounts(chosen));
    m_shareChart->setShares(m_stats);

    // Deletes the old cells and drops the selection, but leaves the row count, which is set next;
    // setItem() ignores rows beyond it.
    m_statistics->clearContents();
    m_statistics->setRowCount(int(m_stats.size()));
    const auto item = [](const QString &text, Qt::Alignment alignment = Qt::AlignLeft) {
        auto *cell = new QTableWidgetItem(text);
        cell->setTextAlignment(alignment | Qt::AlignVCenter);
        return cell;
    };
    for (int i = 0; i < m_stats.size(); ++i) {
        const Results::QuestionStats &q = m_stats[i];
        m_statistics->setItem(i, 0, item(QString::number(q.number), Qt::AlignRight));
        QTableWidgetItem *question = item(firstLine(q.question));
        question->setToolTip(Results::cut(q.question, Results::TooltipLength));
        m_statistics->setItem(i, 1, question);
        m_statistics->setItem(i,
                              2,
                              item(QStringLiteral("%1 (%2 из %3)")
                                       .arg(percent(q.rightShare()))
                                       .arg(q.right)
                                       .arg(q.asked),
                                   Qt::AlignRight));
        // A commonWrong of 0 means there is no common wrong answer, shown as a dash. Otherwise the
        // cell reads like "3: text (5)": the answer's number, its first line and how often it was
        // chosen. The values go into one arg() call, so a "%3" inside the answer's text is left
        // alone; with chained calls it would be replaced.
        QTableWidgetItem *wrong = item(q.commonWrong == 0
                                           ? QStringLiteral("—")
                                           : QStringLiteral("%1: %2 (%3)")
                                                 .arg(QString::number(q.commonWrong),
                                                      firstLine(q.commonWrongText),
                                                      QString::number(q.commonWrongCount)));
        if (q.commonWrong != 0) {
            wrong->setToolTip(Results::cut(q.commonWrongText, Results::TooltipLength));
        }
        m_statistics->setItem(i, 3, wrong);
        m_statistics->setItem(i, 4, item(QString::number(q.unanswered), Qt::AlignRight));
    }
    // The refill has dropped the selection, so the pane must not keep the text of a question
    // chosen before.
    showDetails();
}

void ResultsView::showDetails()
{
    const int row = m_statistics->currentRow();
    // The current row can outlast the selection, for instance when Ctrl+click deselects it, so the
    // selection is checked as well; without one the pane is cleared and shows its placeholder.
    if (row < 0 || row >= m_stats.size() || m_statistics->selectedItems().isEmpty()) {
        m_details->clear();
        return;
    }
    // Long enough for any real question; a planted one is cut, not laid out whole.
    constexpr qsizetype DetailsLength = 20000;
    const Results::QuestionStats &q = m_stats[row];
    // One arg() call for all five values, so that percent signs in the question's text aren't
    // taken for places to fill.
    QString text = QStringLiteral("Вопрос № %1\n%2\n\nОтветили верно: %3 (%4 из %5)\n")
                       .arg(QString::number(q.number),
                            Results::cut(q.question, DetailsLength),
                            percent(q.rightShare()),
                            QString::number(q.right),
                            QString::number(q.asked));
    if (q.commonWrong != 0) {
        text += QStringLiteral("Частый неверный ответ: %1. %2 (выбран %3 раз)\n")
                    .arg(QString::number(q.commonWrong),
                         Results::cut(q.commonWrongText, DetailsLength),
                         QString::number(q.commonWrongCount));
    }
    text += QStringLiteral("Без ответа: %1").arg(q.unanswered);
    m_details->setPlainText(text);
}

// Turns the journal on for this test. The options are loaded afresh and only `journal` is changed,
// so the others are saved as they stand on disk.
void ResultsView::switchJournalOn()
{
    Application->run([this] {
        TestOptions::Options options = TestOptions::load(m_folder).options;
        options.journal = true;
        TestOptions::save(m_folder, options);
        // Hidden before applyFilter(), which picks the message for an empty list by whether this
        // notice is hidden. Both wait for save(): if that throws, the notice stays.
        m_journalOff->hide();
        applyFilter();
        Attempts::makeResultsFolder(m_folder);
    });
}

// The topic recorded in the last attempt read, whatever the filter shows; with no attempts, the
// folder's name.
QString ResultsView::topic() const
{
    return m_results.entries.isEmpty() ? QDir(m_folder).dirName()
                                       : m_results.entries.back().attempt.topic;
}

// Writes the shown attempts, so the filter applies and the selection doesn't. The flag is set
// after the write, so an exception from it can't end in true; the other two exports work the same
// way.
bool ResultsView::exportCsv(const QString &path)
{
    bool written = false;
    Application->run([&] {
        SafeWrite::writeAtomically(path, Results::csv(shownAttempts()));
        written = true;
    });
    return written;
}

// Writes m_stats as the table shows it. Unlike the other exports it follows the selection: with
// three attempts selected, the file covers those three.
bool ResultsView::exportStatistics(const QString &path)
{
    bool written = false;
    Application->run([&] {
        SafeWrite::writeAtomically(path, Results::statisticsCsv(m_stats));
        written = true;
    });
    return written;
}

bool ResultsView::exportPdf(const QString &path)
{
    bool written = false;
    Application->run([&] {
        // The sheet is made inside the lambda too, so a failure in building it is handled like one
        // in saving.
        Printing::savePdf(Printing::classSheet(topic(), shownAttempts()), path);
        written = true;
    });
    return written;
}

void ResultsView::chooseExport()
{
    const QString path = QFileDialog::getSaveFileName(this,
                                                      QStringLiteral("Экспорт результатов"),
                                                      QDir(m_folder).filePath(
                                                          QStringLiteral("результаты.csv")),
                                                      QStringLiteral("Таблица CSV (*.csv)"));
    // The path is empty when the dialog was cancelled; the same holds for the two choosers below.
    if (!path.isEmpty()) {
        exportCsv(path);
    }
}

void ResultsView::chooseStatisticsExport()
{
    const QString path = QFileDialog::getSaveFileName(this,
                                                      QStringLiteral("Экспорт статистики"),
                                                      QDir(m_folder).filePath(
                                                          QStringLiteral("вопросы.csv")),
                                                      QStringLiteral("Таблица CSV (*.csv)"));
    if (!path.isEmpty()) {
        exportStatistics(path);
    }
}

void ResultsView::choosePdf()
{
    const QString path = QFileDialog::getSaveFileName(this,
                                                      QStringLiteral("Результаты класса в PDF"),
                                                      QDir(m_folder).filePath(
                                                          QStringLiteral("результаты.pdf")),
                                                      QStringLiteral("Документ PDF (*.pdf)"));
    if (!path.isEmpty()) {
        exportPdf(path);
    }
}

// Shows a preview of the same sheet that exportPdf() saves, made from the attempts shown at this
// moment.
void ResultsView::print()
{
    Application->run(
        [this] { Printing::preview(Printing::classSheet(topic(), shownAttempts()), this); });
}
