#pragma once
// Asks the student's name and class before a test whose results are kept. Both are required,
// trimmed and at most 60 characters; Enter confirms, Esc or closing gives up. A field left
// empty is said, shown and given the focus, never refused in silence.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class StudentDialog : public QDialog
{
    Q_OBJECT

public:
    explicit StudentDialog(QWidget *parent = nullptr);

    QString name() const;
    // As typed, or in the journal's spelling when it is a class already there.
    QString className() const;
    // The classes already in the journal, offered as the class is typed.
    void setKnownClasses(const QStringList &classes);

    QLineEdit *nameEdit() const { return m_name; }
    QLineEdit *classEdit() const { return m_class; }

    void accept() override;

private:
    void updateButton();

    QLineEdit *m_name;
    QLineEdit *m_class;
    QPushButton *m_start;
    QLabel *m_problem;
    QStringList m_known;
};
