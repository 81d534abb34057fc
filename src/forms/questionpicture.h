#pragma once
// A question's picture on the test window's question screen (the student's window and the
// editor's preview): beside the question's text, at its height, the text giving up the width the
// picture takes. Every other control keeps its place, and a question without a picture shows the
// screen exactly as laid out. A picture that is missing or damaged leaves the text as it is.

#include <QObject>
#include <QRect>
#include <QString>

class PictureBox;
class QPlainTextEdit;

class QuestionPicture : public QObject
{
    Q_OBJECT

public:
    // `questionMemo` is the question's text memo; its laid-out place is taken as it is now.
    explicit QuestionPicture(QPlainTextEdit *questionMemo);

    // The picture `dop` names in the test in `folder`; none, or one that can't be shown: no
    // picture. Returns whether one is shown.
    bool showFor(const QString &folder, const QString &dop);
    // Bytes held elsewhere (the editor's, not yet saved); empty: no picture.
    bool showBytes(const QByteArray &bytes);
    void clear();

    PictureBox *box() const { return m_box; }

private:
    QPlainTextEdit *m_memo;
    QRect m_memoPlace;
    PictureBox *m_box;
};
