#pragma once
// The board's HTML: the login form and the board itself, every text escaped, no script, the
// style sheet from /board.css (the page's Content-Security-Policy allows nothing else).

#include "server/web/board_query.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace server::web {

struct LoginView {
    QString csrfToken;
    QString operatorCode; // kept in the form after a refusal
    QString message;      // why the last attempt was refused; empty for none
};

struct BoardView {
    QString csrfToken; // for the logout form
    QString operatorCode;
    QString operatorName;
    QList<QDate> months;
    QList<BoardGroup> groups;
    QList<BoardCostType> costTypes;
    BoardFilter filter;
    QList<BoardGroupSummary> summary; // the whole first, then per group
    BoardPaging paging;               // the page asked for
    BoardPage page;
    QString message; // e.g. a month asked for that has no menus
};

QByteArray loginPage(const LoginView &view);
QByteArray boardPage(const BoardView &view);
QByteArray messagePage(const QString &title, const QString &message); // with a link to the board
QByteArray styleSheet();

QString monthKey(QDate month); // yyyy-MM, as the month select sends it
// A page's key as its links carry it (base64url of branch and service), and back; false for
// a text no link of the board holds.
QString pageKeyText(const BoardKey &key);
bool parsePageKey(const QString &text, BoardKey &key);

// The pieces every page of the board shares: the whole document around a body, a month's name
// ("Março/2024") and the header with the operator and the logout form.
QByteArray document(const QString &title, const QString &body);
QString monthName(QDate month);
QString pageHeader(const QString &operatorCode, const QString &operatorName, const QString &csrfToken);

} // namespace server::web
