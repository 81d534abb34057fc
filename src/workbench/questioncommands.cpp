/*
 * Each command keeps the model and what it needs to go both ways; pushing it makes the edit, since
 * QUndoStack calls redo() at once. The constructors only read the old state. Rows are those of the
 * moment the command was made and stay right because the stack undoes and redoes strictly in
 * order.
 */
#include "questioncommands.h"

#include "questionmodel.h"

namespace QuestionCommands {

namespace {

// The stack offers two commands for merging only when their ids are equal and not -1. The commands
// without an id here keep that default and stay separate steps.
enum Ids { TextId = 1, TopicId = 2 };

} // namespace

EditText::EditText(
    QuestionModel *model, int row, int field, const QString &before, const QString &after)
    : m_model(model)
    , m_row(row)
    , m_field(field)
    , m_before(before)
    , m_after(after)
{
    setText(field < 0
                ? QStringLiteral("изменение текста вопроса %1").arg(row + 1)
                : QStringLiteral("изменение ответа %1 вопроса %2").arg(field + 1).arg(row + 1));
}

void EditText::undo()
{
    m_model->setText(m_row, m_field, m_before);
}

void EditText::redo()
{
    m_model->setText(m_row, m_field, m_after);
}

int EditText::id() const
{
    return TextId;
}

// The stack calls this for equal ids only, so the cast holds. The older `before` stays and the
// newer `after` is taken: а to аб, then аб to абв, become one step from а to абв.
bool EditText::mergeWith(const QUndoCommand *other)
{
    const auto *next = static_cast<const EditText *>(other);
    if (next->m_row != m_row || next->m_field != m_field) {
        return false;
    }
    m_after = next->m_after;
    return true;
}

SetFlags::SetFlags(QuestionModel *model, int row, const QStringList &after, const QString &text)
    : m_model(model)
    , m_row(row)
    , m_before(model->question(row).flags)
    , m_after(after)
{
    setText(text);
}

void SetFlags::undo()
{
    m_model->setFlags(m_row, m_before);
}

void SetFlags::redo()
{
    m_model->setFlags(m_row, m_after);
}

SetExtra::SetExtra(QuestionModel *model, int row, const QString &after, const QString &text)
    : m_model(model)
    , m_row(row)
    , m_before(model->question(row).extra)
    , m_after(after)
{
    setText(text);
}

void SetExtra::undo()
{
    m_model->setExtra(m_row, m_before);
}

void SetExtra::redo()
{
    m_model->setExtra(m_row, m_after);
}

SetTopic::SetTopic(QuestionModel *model, const QString &after)
    : m_model(model)
    , m_before(model->document().topic)
    , m_after(after)
{
    setText(QStringLiteral("изменение темы"));
}

void SetTopic::undo()
{
    m_model->setTopic(m_before);
}

void SetTopic::redo()
{
    m_model->setTopic(m_after);
}

int SetTopic::id() const
{
    return TopicId;
}

// A test has one topic, so two topic edits in a row merge with no further test.
bool SetTopic::mergeWith(const QUndoCommand *other)
{
    m_after = static_cast<const SetTopic *>(other)->m_after;
    return true;
}

Insert::Insert(QuestionModel *model, int row, TestDocument::Question question, const QString &text)
    : m_model(model)
    , m_row(row)
    , m_question(std::move(question))
{
    setText(text);
}

void Insert::undo()
{
    m_model->removeQuestion(m_row);
}

void Insert::redo()
{
    m_model->insertQuestion(m_row, m_question);
}

Remove::Remove(QuestionModel *model, int row)
    : m_model(model)
    , m_row(row)
    , m_question(model->question(row))
{
    setText(QStringLiteral("удаление вопроса %1").arg(row + 1));
}

void Remove::undo()
{
    m_model->insertQuestion(m_row, m_question);
}

void Remove::redo()
{
    // Taken again from the model at each redo, so undo puts back exactly what was removed.
    m_question = m_model->removeQuestion(m_row);
}

Move::Move(QuestionModel *model, int from, int to)
    : m_model(model)
    , m_from(from)
    , m_to(to)
{
    setText(QStringLiteral("перемещение вопроса %1 на место %2").arg(from + 1).arg(to + 1));
}

void Move::undo()
{
    m_model->moveQuestion(m_to, m_from);
}

void Move::redo()
{
    m_model->moveQuestion(m_from, m_to);
}

} // namespace QuestionCommands
