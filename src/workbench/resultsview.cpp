#include "resultsview.h"

#include "tables/exception.h"
#include "tables/safewrite.h"
#include "widgets/application.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <set>

namespace {

enum Column {
    DateColumn,
    NameColumn,
    ClassColumn,
    CorrectColumn,
    TotalColumn,
    GradeColumn,
    TimeColumn
};
constexpr int EntryRole = Qt::UserRole + 1;
constexpr int SortRole = Qt::UserRole + 2;

// Sorts by its key (a number or a time) where it has one, else by the text as people read it.
class Item : public QTableWidgetItem
{
public:
    Item(const QString &text, const QVariant &key = {})
        : QTableWidgetItem(text)
    {
        setData(SortRole, key);
        setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    }
    bool operator<(const QTableWidgetItem &other) const override
    {
        const QVariant mine = data(SortRole);
        const QVariant theirs = other.data(SortRole);
        if (mine.isValid() && theirs.isValid()) {
            return mine.toDouble() < theirs.toDouble();
        }
        return QString::localeAwareCompare(text(), other.text()) < 0;
    }
};

QTableWidget *table(const QStringList &headers, const QString &name, QWidget *parent)
{
    auto *t = new QTableWidget(0, int(headers.size()), parent);
    t->setObjectName(name);
    t->setHorizontalHeaderLabels(headers);
    t->verticalHeader()->hide();
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setAlternatingRowColors(true);
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

QString percent(double share)
{
    return QStringLiteral("%1 %").arg(qRound(share * 100));
}

} // namespace

ResultsView::ResultsView(const QString &testFolder, QWidget *parent)
    : QDialog(parent)
    , m_folder(testFolder)
    , m_attempts(table({QStringLiteral("Дата"),
                        QStringLiteral("Ученик"),
                        QStringLiteral("Класс"),
                        QStringLiteral("Верно"),
                        QStringLiteral("Вопросов"),
                        QStringLiteral("Оценка"),
                        QStringLiteral("Время (мин)")},
                       QStringLiteral("attempts"),
                       this))
    , m_statistics(table({QStringLiteral("№"),
                          QStringLiteral("Вопрос"),
                          QStringLiteral("Ответили верно"),
                          QStringLiteral("Частый неверный ответ"),
                          QStringLiteral("Без ответа")},
                         QStringLiteral("statistics"),
                         this))
    , m_class(new QComboBox(this))
    , m_from(new QDateEdit(this))
    , m_to(new QDateEdit(this))
    , m_summary(new QLabel(this))
    , m_skipped(new QLabel(this))
{
    setWindowTitle(QStringLiteral("Результаты — %1").arg(QDir(testFolder).dirName()));
    setSizeGripEnabled(true);
    m_attempts->setSortingEnabled(true);
    m_attempts->sortByColumn(DateColumn, Qt::AscendingOrder); // oldest first, as in the CSV
    m_attempts->setAccessibleName(QStringLiteral("Попытки"));
    m_statistics->setAccessibleName(QStringLiteral("Статистика по вопросам"));
    m_statistics->setWordWrap(true);
    m_class->setObjectName(QStringLiteral("classFilter"));
    for (QDateEdit *date : {m_from, m_to}) {
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    }
    m_skipped->setObjectName(QStringLiteral("skipped"));
    m_skipped->setTextFormat(Qt::PlainText);
    m_skipped->setWordWrap(true);
    m_skipped->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *filters = new QHBoxLayout;
    auto *classLabel = new QLabel(QStringLiteral("&Класс:"), this);
    classLabel->setBuddy(m_class);
    auto *fromLabel = new QLabel(QStringLiteral("&с"), this);
    fromLabel->setBuddy(m_from);
    auto *toLabel = new QLabel(QStringLiteral("&по"), this);
    toLabel->setBuddy(m_to);
    filters->addWidget(classLabel);
    filters->addWidget(m_class, 1);
    filters->addSpacing(12);
    filters->addWidget(fromLabel);
    filters->addWidget(m_from);
    filters->addWidget(toLabel);
    filters->addWidget(m_to);
    filters->addStretch();

    auto *statisticsLabel
        = new QLabel(QStringLiteral(
                         "Вопросы (по выбранным попыткам, без выбора — по всем показанным):"),
                     this);
    auto *lower = new QWidget(this);
    auto *lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->addWidget(statisticsLabel);
    lowerLayout->addWidget(m_statistics);
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_attempts);
    split->addWidget(lower);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *exportButton = buttons->addButton(QStringLiteral("&Экспорт в CSV…"),
                                                   QDialogButtonBox::ActionRole);
    exportButton->setObjectName(QStringLiteral("exportCsv"));
    QPushButton *reloadButton = buttons->addButton(QStringLiteral("&Обновить"),
                                                   QDialogButtonBox::ActionRole);
    buttons->addButton(QStringLiteral("&Закрыть"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(exportButton, &QPushButton::clicked, this, &ResultsView::chooseExport);
    connect(reloadButton, &QPushButton::clicked, this, &ResultsView::reload);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(m_summary);
    layout->addWidget(split, 1);
    layout->addWidget(m_skipped);
    layout->addWidget(buttons);

    connect(m_class, &QComboBox::currentIndexChanged, this, &ResultsView::applyFilter);
    connect(m_from, &QDateEdit::dateChanged, this, &ResultsView::applyFilter);
    connect(m_to, &QDateEdit::dateChanged, this, &ResultsView::applyFilter);
    connect(m_attempts, &QTableWidget::itemSelectionChanged, this, &ResultsView::updateStatistics);

    resize(820, 560);
    reload();
}

void ResultsView::reload()
{
    const QString chosenClass = m_class->currentIndex() > 0 ? m_class->currentText() : QString();
    m_results = {};
    Application->run([this] { m_results = Results::read(m_folder); });

    QStringList lines;
    for (const Results::Skipped &skipped : m_results.skipped) {
        lines.append(QStringLiteral("%1 — %2").arg(skipped.file, skipped.reason));
    }
    m_skipped->setText(lines.isEmpty() ? QString()
                                       : QStringLiteral("Не прочитаны файлы в папке results:\n")
                                             + lines.join(QLatin1Char('\n')));
    m_skipped->setVisible(!lines.isEmpty());

    // The filters offer what there is; the class chosen before stays chosen.
    std::set<QString> classes;
    QDate first;
    QDate last;
    for (const Results::Entry &entry : m_results.entries) {
        classes.insert(entry.attempt.className);
        const QDate day = entry.attempt.finished.date();
        first = first.isValid() ? std::min(first, day) : day;
        last = last.isValid() ? std::max(last, day) : day;
    }
    const QSignalBlocker classBlock(m_class);
    const QSignalBlocker fromBlock(m_from);
    const QSignalBlocker toBlock(m_to);
    m_class->clear();
    m_class->addItem(QStringLiteral("Все классы"));
    for (const QString &name : classes) {
        m_class->addItem(name);
    }
    m_class->setCurrentIndex(std::max(0, m_class->findText(chosenClass)));
    const QDate today = QDate::currentDate();
    m_from->setDate(first.isValid() ? first : today);
    m_to->setDate(last.isValid() ? last : today);
    fillAttempts();
}

void ResultsView::fillAttempts()
{
    m_attempts->setSortingEnabled(false);
    m_attempts->clearContents();
    m_attempts->setRowCount(int(m_results.entries.size()));
    for (int i = 0; i < m_results.entries.size(); ++i) {
        const Attempts::Attempt &a = m_results.entries[i].attempt;
        auto *date = new Item(Results::shownDate(a.finished),
                              double(a.finished.toMSecsSinceEpoch()));
        date->setData(EntryRole, i);
        m_attempts->setItem(i, DateColumn, date);
        m_attempts->setItem(i, NameColumn, new Item(a.name));
        m_attempts->setItem(i, ClassColumn, new Item(a.className));
        m_attempts->setItem(i, CorrectColumn, new Item(QString::number(a.correct), a.correct));
        m_attempts->setItem(i, TotalColumn, new Item(QString::number(a.total), a.total));
        m_attempts->setItem(i, GradeColumn, new Item(QString::number(a.grade), a.grade));
        m_attempts->setItem(i,
                            TimeColumn,
                            new Item(Results::shownMinutes(a.minutes()), a.minutes()));
    }
    m_attempts->setSortingEnabled(true);
    m_attempts->resizeColumnsToContents();
    applyFilter();
}

const Attempts::Attempt &ResultsView::attemptOf(int row) const
{
    return m_results.entries[m_attempts->item(row, DateColumn)->data(EntryRole).toInt()].attempt;
}

void ResultsView::applyFilter()
{
    const QString chosenClass = m_class->currentIndex() > 0 ? m_class->currentText() : QString();
    int shown = 0;
    for (int row = 0; row < m_attempts->rowCount(); ++row) {
        const Attempts::Attempt &a = attemptOf(row);
        const QDate day = a.finished.date();
        const bool show = (chosenClass.isNull() || a.className == chosenClass)
                          && day >= m_from->date() && day <= m_to->date();
        m_attempts->setRowHidden(row, !show);
        shown += show ? 1 : 0;
    }
    m_summary->setText(
        QStringLiteral("Показано попыток: %1 из %2").arg(shown).arg(m_results.entries.size()));
    updateStatistics();
}

QList<Attempts::Attempt> ResultsView::shownAttempts() const
{
    QList<Attempts::Attempt> shown;
    for (int row = 0; row < m_attempts->rowCount(); ++row) {
        if (!m_attempts->isRowHidden(row)) {
            shown.append(attemptOf(row));
        }
    }
    return shown;
}

QList<Attempts::Attempt> ResultsView::chosenAttempts() const
{
    QList<Attempts::Attempt> chosen;
    for (int row = 0; row < m_attempts->rowCount(); ++row) {
        if (!m_attempts->isRowHidden(row) && m_attempts->item(row, DateColumn)->isSelected()) {
            chosen.append(attemptOf(row));
        }
    }
    return chosen.isEmpty() ? shownAttempts() : chosen;
}

void ResultsView::updateStatistics()
{
    const QList<Results::QuestionStats> stats = Results::statistics(chosenAttempts());
    m_statistics->clearContents();
    m_statistics->setRowCount(int(stats.size()));
    for (int i = 0; i < stats.size(); ++i) {
        const Results::QuestionStats &q = stats[i];
        m_statistics->setItem(i, 0, new Item(QString::number(q.number), q.number));
        m_statistics->setItem(i, 1, new Item(q.question.section(QLatin1Char('\n'), 0, 0)));
        m_statistics->item(i, 1)->setToolTip(q.question);
        m_statistics->setItem(i,
                              2,
                              new Item(QStringLiteral("%1 (%2 из %3)")
                                           .arg(percent(q.rightShare()))
                                           .arg(q.right)
                                           .arg(q.asked),
                                       q.rightShare()));
        m_statistics->setItem(i,
                              3,
                              new Item(q.commonWrong == 0
                                           ? QStringLiteral("—")
                                           : QStringLiteral("%1: %2 (%3)")
                                                 .arg(QString::number(q.commonWrong),
                                                      q.commonWrongText,
                                                      QString::number(q.commonWrongCount))));
        m_statistics->setItem(i, 4, new Item(QString::number(q.unanswered), q.unanswered));
    }
    m_statistics->resizeColumnToContents(0);
}

bool ResultsView::exportCsv(const QString &path)
{
    bool written = false;
    Application->run([&] {
        SafeWrite::writeAtomically(path, Results::csv(shownAttempts()));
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
    if (!path.isEmpty()) {
        exportCsv(path);
    }
}
