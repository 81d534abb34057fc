/*
 * Shows a question's picture by covering the right end of the question memo's laid-out place and
 * narrowing the memo to what is left. showFor() loads the bytes by name and hands them to
 * showBytes(), which does the layout. Whatever can't be shown ends in clear(), which gives the
 * memo its full place back.
 */
#include "questionpicture.h"

#include "quiz/pictures.h"
#include "widgets/picturebox.h"

#include <QPlainTextEdit>

#include <algorithm>
#include <cmath>

namespace {

constexpr int Gap = 6;

} // namespace

QuestionPicture::QuestionPicture(QPlainTextEdit *questionMemo)
    : QObject(questionMemo)
    , m_memo(questionMemo)
    , m_memoPlace(questionMemo->geometry())
    , m_box(new PictureBox(questionMemo->parentWidget()))
{
    m_box->setObjectName(QStringLiteral("questionPicture"));
    m_box->setAccessibleName(QStringLiteral("Рисунок к вопросу"));
    m_box->setToolTip(QStringLiteral("Щелчок — рисунок крупнее"));
    m_box->setFocusPolicy(Qt::NoFocus);
    m_box->hide();
    connect(m_box, &PictureBox::clicked, this, [this] {
        PictureBox::showLarger(m_box->window(), m_box->image(), QStringLiteral("Рисунок к вопросу"));
    });
}

bool QuestionPicture::showFor(const QString &folder, const QString &dop)
{
    const QString name = Pictures::nameIn(dop);
    if (name.isEmpty()) {
        clear();
        return false;
    }
    const Pictures::Loaded loaded = Pictures::load(folder, name);
    if (!loaded.problem.isEmpty() || Pictures::problem(loaded.bytes)) {
        clear();
        return false;
    }
    return showBytes(loaded.bytes);
}

bool QuestionPicture::showBytes(const QByteArray &bytes)
{
    if (!m_box->setBytes(bytes)) {
        clear();
        return false;
    }
    // At the text's height, as wide as its proportions ask, up to half the row.
    const int height = m_memoPlace.height();
    const int most = m_memoPlace.width() / 2;
    // The aspect sets the width, kept between half the height and half the row. In a place 400 by
    // 100, an aspect of 1.5 gives 150 and the memo loses 156 with the gap; 0.2 would give 20 and
    // is raised to 50.
    const int width = std::clamp(int(std::lround(m_box->aspect() * height)), height / 2, most);
    m_memo->setGeometry(m_memoPlace.adjusted(0, 0, -(width + Gap), 0));
    // QRect::right() is the last column inside, so the 1 makes the box end flush with the memo's
    // old edge.
    m_box->setGeometry(m_memoPlace.right() + 1 - width, m_memoPlace.top(), width, height);
    m_box->show();
    m_box->raise();
    return true;
}

void QuestionPicture::clear()
{
    m_box->clear();
    m_box->hide();
    m_memo->setGeometry(m_memoPlace);
}
