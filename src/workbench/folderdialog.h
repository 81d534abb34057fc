#pragma once
// The workbench's folder chooser for a new test or a copy of one: a new folder's name typed in
// its field is made there, as the teacher meant, where the plain dialog would say the folder
// isn't there. Qt's own dialog on every system, so it behaves alike everywhere.

#include <QFileDialog>

class FolderDialog : public QFileDialog
{
public:
    FolderDialog(QWidget *parent, const QString &title, const QString &start);

    // The folder chosen, made if it was typed new; "" when the teacher cancelled. `made` tells
    // whether this dialog made it (for the caller to take it back if the teacher then stops).
    static QString choose(QWidget *parent,
                          const QString &title,
                          const QString &start,
                          bool *made = nullptr);

    QString folder() const { return m_folder; }
    bool made() const { return m_made; }

    void accept() override;

private:
    QString m_folder;
    bool m_made = false;
};
