#pragma once
// The question editor's edits as undo commands over the question list. Typing into one field
// of one question makes one command, so Ctrl+Z takes back a whole word or sentence, not a key.

#include "quiz/testdocument.h"

#include <QUndoCommand>

class QuestionModel;

namespace QuestionCommands {

// The question's text (field -1) or an answer (0..3).
class EditText : public QUndoCommand
{
public:
    EditText(QuestionModel *model, int row, int field, const QString &before, const QString &after);
    void undo() override;
    void redo() override;
    int id() const override;
    bool mergeWith(const QUndoCommand *other) override;

private:
    QuestionModel *m_model;
    int m_row;
    int m_field;
    QString m_before;
    QString m_after;
};

class SetFlags : public QUndoCommand
{
public:
    SetFlags(QuestionModel *model, int row, const QStringList &after, const QString &text);
    void undo() override;
    void redo() override;

private:
    QuestionModel *m_model;
    int m_row;
    QStringList m_before;
    QStringList m_after;
};

// A question's picture put in, replaced or taken out: its `dop` text.
class SetExtra : public QUndoCommand
{
public:
    SetExtra(QuestionModel *model, int row, const QString &after, const QString &text);
    void undo() override;
    void redo() override;

private:
    QuestionModel *m_model;
    int m_row;
    QString m_before;
    QString m_after;
};

class SetTopic : public QUndoCommand
{
public:
    SetTopic(QuestionModel *model, const QString &after);
    void undo() override;
    void redo() override;
    int id() const override;
    bool mergeWith(const QUndoCommand *other) override;

private:
    QuestionModel *m_model;
    QString m_before;
    QString m_after;
};

class Insert : public QUndoCommand
{
public:
    Insert(QuestionModel *model, int row, TestDocument::Question question, const QString &text);
    void undo() override;
    void redo() override;

private:
    QuestionModel *m_model;
    int m_row;
    TestDocument::Question m_question;
};

class Remove : public QUndoCommand
{
public:
    Remove(QuestionModel *model, int row);
    void undo() override;
    void redo() override;

private:
    QuestionModel *m_model;
    int m_row;
    TestDocument::Question m_question;
};

class Move : public QUndoCommand
{
public:
    Move(QuestionModel *model, int from, int to);
    void undo() override;
    void redo() override;

private:
    QuestionModel *m_model;
    int m_from;
    int m_to;
};

} // namespace QuestionCommands
