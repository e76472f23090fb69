/*
 * Renders the login, board and message pages as whole UTF-8 HTML documents, and the stylesheet
 * they link to. Each page builder joins fragments into a body and hands it to document(), which
 * wraps it as markup, so plain text has to be escaped when it enters a fragment. The board takes
 * its rows, counts and links from one BoardView. Its paging links carry the filter and a key made
 * by pageKeyText(), which parsePageKey() reads back. Nothing is kept between calls.
 */
#include "server/web/board_page.h"

#include <QLocale>
#include <QUrlQuery>

namespace server::web {

namespace {

// Escapes <, >, & and the double quote, but not the single quote: attributes that take its result
// must be written in double quotes.
QString esc(const QString &text) { return text.toHtmlEscaped(); }

} // namespace

// The title is plain text and is escaped here; the body goes in as it is. Both are given to one
// arg() call, which replaces the markers in a single pass, so a "%1" inside the title or body
// stays text. Two chained calls would search the inserted title for markers again.
QByteArray document(const QString &title, const QString &body)
{
    return (QStringLiteral(
                "<!DOCTYPE html>\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
                "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                "<title>%1</title><link rel=\"stylesheet\" href=\"/board.css\"></head>\n<body>%2</body></html>\n")
                .arg(esc(title), body))
        .toUtf8();
}

QString monthName(QDate month)
{
    // Qt's Brazilian month names start in lower case, so the first letter is raised: a date in
    // March 2025 gives "Março/2025".
    const QString name = QLocale(QLocale::Portuguese, QLocale::Brazil).standaloneMonthName(month.month());
    return QStringLiteral("%1/%2").arg(name.left(1).toUpper() + name.mid(1)).arg(month.year());
}

QString pageHeader(const QString &operatorCode, const QString &operatorName, const QString &csrfToken)
{
    return QStringLiteral("<header><h1>Painel de aprovação de cardápios</h1>"
                          "<form method=\"post\" action=\"/logout\" class=\"sair\">"
                          "<span>%1 - %2</span><input type=\"hidden\" name=\"csrf\" value=\"%3\">"
                          "<button type=\"submit\" id=\"sair\">Sair</button></form></header>")
        .arg(esc(operatorCode), esc(operatorName), esc(csrfToken));
}

namespace {

QString stateText(const BoardLine &line)
{
    // changedAfterApproval counts only for an approved line; in the other states it is ignored.
    // Pending leaves the switch for the return at the end. Without a default case, the compiler
    // can warn when a new state is not handled.
    switch (line.state) {
    case BoardLine::State::Approved:
        return line.changedAfterApproval ? QStringLiteral("Aprovado · Alterado após aprovação")
                                         : QStringLiteral("Aprovado");
    case BoardLine::State::PastLimit: return QStringLiteral("Data limite vencida");
    case BoardLine::State::Pending: break;
    }
    return QStringLiteral("Pendente");
}

QString stateClass(const BoardLine &line)
{
    // Must tell the same cases apart as stateText(), since both describe one cell. An approved
    // line changed later gets two classes, and the stylesheet decides which colour wins.
    switch (line.state) {
    case BoardLine::State::Approved:
        return line.changedAfterApproval ? QStringLiteral("aprovado alterado") : QStringLiteral("aprovado");
    case BoardLine::State::PastLimit: return QStringLiteral("vencido");
    case BoardLine::State::Pending: break;
    }
    return QStringLiteral("pendente");
}

QString targetText(const BoardLine &line)
{
    // Brazilian format with two decimals: 12.5 becomes "12,50", shown as "Fora da meta (12,50%)".
    // The percent sign after the marker is followed by a bracket, not a digit, so arg() leaves it
    // alone. The two cases without a target don't show the number.
    const QString difference = QLocale(QLocale::Portuguese, QLocale::Brazil).toString(line.difference, 'f', 2);
    switch (line.target) {
    case BoardLine::Target::Outside: return QStringLiteral("Fora da meta (%1%)").arg(difference);
    case BoardLine::Target::Inside: return QStringLiteral("Dentro da meta (%1%)").arg(difference);
    case BoardLine::Target::NoTarget: return QStringLiteral("sem meta");
    case BoardLine::Target::NoCostType: break;
    }
    return QStringLiteral("sem tipo de custo");
}

QString costTypeText(const BoardCostType &type)
{
    // An empty code means no cost type and gives an empty text, not a lone " - ".
    return type.code.isEmpty() ? QString() : type.code + QStringLiteral(" - ") + type.name;
}

// Only the text is escaped. The column and the extra class go into the attribute as they are, so
// pass fixed class names, never data. For example, "situacao", "Pendente" and "pendente" give a
// cell of class "situacao pendente".
QString cell(const QString &column, const QString &text, const QString &extraClass = {})
{
    return QStringLiteral("<td class=\"%1\">%2</td>")
        .arg(extraClass.isEmpty() ? column : column + QLatin1Char(' ') + extraClass, esc(text));
}

// Holds what the board and the log link have in common. The cost type is left out here and added
// by pageLink(), so a link from boardLink() doesn't carry it.
QUrlQuery filterQuery(const BoardFilter &filter)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("mes"), monthKey(filter.month));
    if (!filter.group.isEmpty())
        query.addQueryItem(QStringLiteral("grupo"), filter.group);
    return query;
}

QString boardLink(const BoardFilter &filter, const QString &path)
{
    return path + QLatin1Char('?') + filterQuery(filter).toString(QUrl::FullyEncoded);
}

// The board itself with the same filter, cost type included, from where (a parameter and a
// key) on; none: the first page.
QString pageLink(const BoardFilter &filter, const QString &where = {}, const BoardKey &key = {})
{
    QUrlQuery query = filterQuery(filter);
    if (!filter.costType.isEmpty())
        query.addQueryItem(QStringLiteral("tipo"), filter.costType);
    // The key needs no further encoding: pageKeyText() yields only letters, digits, "-" and "_".
    if (!where.isEmpty())
        query.addQueryItem(where, pageKeyText(key));
    return QStringLiteral("/?") + query.toString(QUrl::FullyEncoded);
}

// Stands between branch and service in a page key. A code that contained it would split into too
// many parts, and parsePageKey() would refuse the key.
constexpr char16_t KeySeparator = u'\x1f';

// These figures come from view.summary, not from the lines of the page, so they can differ from
// the "Nesta página" counts below them.
QString summaryTable(const BoardView &view)
{
    QString rows;
    for (const BoardGroupSummary &s : view.summary) {
        // the whole is the group's own line when a group is chosen
        if (s.code.isEmpty() && !view.filter.group.isEmpty())
            continue;
        // The entry with an empty code is the total over all groups; its row keeps an empty
        // data-grupo and gets a fixed label instead of a name.
        rows += QStringLiteral("<tr data-grupo=\"%1\"><th>%2</th><td class=\"cardapios\">%3</td>"
                               "<td class=\"aprovados\">%4</td><td class=\"pendentes\">%5</td>"
                               "<td class=\"vencidos\">%6</td><td class=\"alterados\">%7</td></tr>\n")
                    .arg(esc(s.code), s.code.isEmpty() ? QStringLiteral("Todos os grupos") : esc(s.name))
                    .arg(s.menus)
                    .arg(s.approved)
                    .arg(s.pending())
                    .arg(s.pastLimit)
                    .arg(s.changedAfterApproval);
    }
    return QStringLiteral("<table id=\"resumo-grupos\"><thead><tr><th>Grupo</th><th>Cardápios</th><th>Aprovados</th>"
                          "<th>Pendentes</th><th>Data limite vencida</th><th>Alterados após aprovação</th></tr></thead>"
                          "\n<tbody>")
        + rows + QStringLiteral("</tbody></table>");
}

// hasPrevious and hasNext may be set only when the page has lines, because first() and last() need
// a list that is not empty.
QString pageLinks(const BoardView &view)
{
    const QList<BoardLine> &lines = view.page.lines;
    QStringList links;
    // Depends on how the page was asked for, not on its lines, so an empty page reached through a
    // key still offers the way back to the start.
    if (view.paging.from != BoardPaging::From::First)
        links << QStringLiteral("<a id=\"primeira\" href=\"%1\">Primeira página</a>").arg(esc(pageLink(view.filter)));
    // The neighbouring pages are bounded by the keys of the lines at the edges: "antes" takes the
    // first line's key, "apos" the last one's. No page number is involved.
    if (view.page.hasPrevious)
        links << QStringLiteral("<a id=\"anterior\" href=\"%1\">Página anterior</a>")
                     .arg(esc(pageLink(view.filter, QStringLiteral("antes"),
                                       {lines.first().branch, lines.first().service})));
    if (view.page.hasNext)
        links << QStringLiteral("<a id=\"proxima\" href=\"%1\">Próxima página</a>")
                     .arg(esc(
                         pageLink(view.filter, QStringLiteral("apos"), {lines.last().branch, lines.last().service})));
    return links.isEmpty() ? QString()
                           : QStringLiteral("<nav class=\"paginas\">%1</nav>").arg(links.join(QLatin1Char(' ')));
}

} // namespace

// The form of the "mes" parameter, in links and in the month list alike: 1 March 2025 gives
// "2025-03". An invalid date gives an empty text.
QString monthKey(QDate month) { return month.toString(QStringLiteral("yyyy-MM")); }

QString pageKeyText(const BoardKey &key)
{
    // Branch "0001" and service "01" make 7 bytes with the separator, which become "MDAwMR8wMQ".
    // The URL alphabet and the dropped "=" padding let the key stand in a query as it is.
    return QString::fromLatin1((key.branch + KeySeparator + key.service)
                                   .toUtf8()
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Reads a key written by pageKeyText(); key is assigned only on success and keeps its old value
// otherwise. The longest key takes 9 characters of up to 3 bytes and the separator, 28 bytes or 38
// base64 characters, so the limit of 64 leaves room.
bool parsePageKey(const QString &text, BoardKey &key)
{
    // no more than the longest key, a branch of 4 and a service of 5 characters, can take
    if (text.isEmpty() || text.size() > 64)
        return false;
    // Without the abort flag Qt would skip characters outside the alphabet, and several texts
    // would mean the same key. Characters outside Latin-1 become "?" in toLatin1(), which is
    // refused too.
    const auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    const QString plain = QString::fromUtf8(*decoded);
    const QStringList parts = plain.split(KeySeparator);
    // Encoding the text again finds invalid UTF-8: fromUtf8() puts a replacement character in
    // place of a bad byte, so the result no longer equals the decoded bytes.
    if (parts.size() != 2 || parts[0].isEmpty() || parts[1].isEmpty() || parts[0].size() > 4 || parts[1].size() > 5
        || plain.toUtf8() != *decoded)
        return false;
    key = {parts[0], parts[1]};
    return true;
}

// The operator code from the view is filled in again, while the password field always starts
// empty. The message paragraph appears only when there is a message.
QByteArray loginPage(const LoginView &view)
{
    QString body = QStringLiteral("<main class=\"login\"><h1>Painel de aprovação de cardápios</h1>");
    if (!view.message.isEmpty())
        body += QStringLiteral("<p class=\"erro\" id=\"mensagem\">%1</p>").arg(esc(view.message));
    body +=
        QStringLiteral(
            "<form method=\"post\" action=\"/login\">"
            "<input type=\"hidden\" name=\"csrf\" value=\"%1\">"
            "<label>Operador <input name=\"operador\" id=\"operador\" maxlength=\"12\" value=\"%2\" required autofocus></label>"
            "<label>Senha <input type=\"password\" name=\"senha\" id=\"senha\" maxlength=\"1024\" required></label>"
            "<button type=\"submit\" id=\"entrar\">Entrar</button></form></main>")
            .arg(esc(view.csrfToken), esc(view.operatorCode));
    return document(QStringLiteral("Entrar - Painel de aprovação"), body);
}

QByteArray boardPage(const BoardView &view)
{
    QString body = pageHeader(view.operatorCode, view.operatorName, view.csrfToken);

    // A GET form, so the choice ends up in the address under the names filterQuery() and
    // pageLink() use. It sends neither "antes" nor "apos": a new filter starts at the first page.
    body += QStringLiteral(
        "<form method=\"get\" action=\"/\" class=\"filtro\"><label>Mês <select name=\"mes\" id=\"mes\">");
    // The comparison covers the whole date, day included. Months and filter must use the same day
    // of the month: 2025-03-01 against 2025-03-15 would select nothing, though both have the key
    // "2025-03".
    for (const QDate &m : view.months)
        body +=
            QStringLiteral("<option value=\"%1\"%2>%3</option>")
                .arg(monthKey(m), m == view.filter.month ? QStringLiteral(" selected") : QString(), esc(monthName(m)));
    body += QStringLiteral(
        "</select></label><label>Grupo <select name=\"grupo\" id=\"grupo\"><option value=\"\">Todos</option>");
    for (const BoardGroup &g : view.groups)
        body +=
            QStringLiteral("<option value=\"%1\"%2>%3</option>")
                .arg(esc(g.code), g.code == view.filter.group ? QStringLiteral(" selected") : QString(), esc(g.name));
    body += QStringLiteral("</select></label><label>Tipo de custo <select name=\"tipo\" id=\"tipo\">"
                           "<option value=\"\">O do planejamento de cada filial</option>");
    for (const BoardCostType &t : view.costTypes)
        body += QStringLiteral("<option value=\"%1\"%2>%3</option>")
                    .arg(esc(t.code), t.code == view.filter.costType ? QStringLiteral(" selected") : QString(),
                         esc(costTypeText(t)));
    body += QStringLiteral("</select></label><button type=\"submit\" id=\"mostrar\">Mostrar</button>");
    if (view.filter.month.isValid())
        body += QStringLiteral(" <a id=\"log-csv\" href=\"%1\">Log de aprovação (CSV)</a>")
                    .arg(esc(boardLink(view.filter, QStringLiteral("/log.csv"))));
    // The code is percent-encoded so that an "&" or "#" in it stays part of the value. No further
    // arg() follows, so the "%" sequences are not taken for markers.
    body +=
        QStringLiteral(" <a id=\"ver-meses\" href=\"/meses%1\">Últimos 12 meses por grupo</a>")
            .arg(view.filter.group.isEmpty() ? QString()
                                             : esc(QStringLiteral("?grupo=")
                                                   + QString::fromLatin1(QUrl::toPercentEncoding(view.filter.group))));
    body += QStringLiteral("</form>");
    if (!view.message.isEmpty())
        body += QStringLiteral("<p class=\"erro\" id=\"mensagem\">%1</p>").arg(esc(view.message));

    int approved = 0, pastLimit = 0, outside = 0, restricted = 0, changed = 0;
    QString rows;
    for (const BoardLine &l : view.page.lines) {
        // Each comparison adds 0 or 1. These counts cover only the lines of this page and are
        // gathered while the rows are built, so the summary text has to be put together after the
        // loop.
        approved += l.state == BoardLine::State::Approved;
        pastLimit += l.state == BoardLine::State::PastLimit;
        outside += l.target == BoardLine::Target::Outside;
        restricted += l.restricted;
        // The same condition as in stateText(), so the count matches the rows that say "Alterado
        // após aprovação".
        changed += l.state == BoardLine::State::Approved && l.changedAfterApproval;
        const QString at =
            l.approvedAt.isValid() ? l.approvedAt.toString(QStringLiteral("dd/MM/yyyy HH:mm")) : QString();
        const QString headquarters = l.headquartersApprovedAt.isValid()
            ? l.headquartersApprovedAt.toString(QStringLiteral("dd/MM/yyyy HH:mm"))
            : QString();
        // The attribute keeps the service code exactly as stored in the line, as the page keys do;
        // only the visible text is trimmed.
        rows += QStringLiteral("<tr data-filial=\"%1\" data-servico=\"%2\">").arg(esc(l.branch), esc(l.service))
            + cell(QStringLiteral("filial"), l.branch + QStringLiteral(" - ") + l.branchName)
            + cell(QStringLiteral("servico"), l.service.trimmed() + QStringLiteral(" - ") + l.serviceName)
            + cell(QStringLiteral("situacao"), stateText(l), stateClass(l)) + cell(QStringLiteral("aprovado-em"), at)
            + cell(QStringLiteral("aprovado-por"), l.approvedBy)
            + cell(QStringLiteral("data-limite"), l.limit.toString(QStringLiteral("dd/MM/yyyy")))
            + cell(QStringLiteral("matriz"), headquarters)
            + cell(QStringLiteral("tipo-custo"), costTypeText(l.costType))
            + cell(QStringLiteral("meta"), targetText(l),
                   l.target == BoardLine::Target::Outside ? QStringLiteral("fora") : QString())
            + cell(QStringLiteral("restricao"), l.restricted ? QStringLiteral("Sim") : QStringLiteral("Não"),
                   l.restricted ? QStringLiteral("fora") : QString())
            + QStringLiteral("</tr>\n");
    }
    const qsizetype total = view.page.lines.size();
    if (view.filter.month.isValid())
        body += summaryTable(view);
    // Only a page reached through a key gets this notice. An empty first page just shows the table
    // without rows.
    if (view.paging.from != BoardPaging::From::First && view.page.lines.isEmpty())
        body += QStringLiteral("<p class=\"erro\" id=\"fim\">Não há cardápios a partir deste ponto; volte à primeira"
                               " página.</p>");
    // the cost target and the restrictions are worked out for the menus shown
    body +=
        QStringLiteral("<p class=\"resumo\">Nesta página: <span id=\"resumo\">%1 cardápios: %2 aprovados, %3 pendentes,"
                       " %4 com data limite vencida, %5 fora da meta, %6 com restrição contratual%7</span></p>")
            .arg(total)
            .arg(approved)
            .arg(total - approved - pastLimit)
            .arg(pastLimit)
            .arg(outside)
            .arg(restricted)
            .arg(changed > 0 ? QStringLiteral("; %1 alterado(s) após aprovação").arg(changed) : QString());
    body += QStringLiteral(
                "<table id=\"quadro\"><thead><tr><th>Filial</th><th>Serviço</th><th>Situação</th>"
                "<th>Aprovado em</th><th>Aprovado por</th><th>Data limite</th><th>Aprovado pela matriz</th>"
                "<th>Tipo de custo</th><th>Meta de custo</th><th>Restrição contratual</th></tr></thead>\n<tbody>")
        + rows + QStringLiteral("</tbody></table>") + pageLinks(view);
    // The check matters because monthName() would turn an invalid date into "/0"; the title then
    // ends after the dash.
    return document(QStringLiteral("Painel de aprovação - %1")
                        .arg(view.filter.month.isValid() ? monthName(view.filter.month) : QString()),
                    body);
}

// Takes plain text for both arguments. The title is escaped here for the heading and by document()
// for the head, so a caller that escaped it first would show entities.
QByteArray messagePage(const QString &title, const QString &message)
{
    return document(title,
                    QStringLiteral("<main class=\"login\"><h1>%1</h1><p class=\"erro\" id=\"mensagem\">%2</p>"
                                   "<p><a href=\"/\">Voltar ao painel</a></p></main>")
                        .arg(esc(title), esc(message)));
}

QByteArray styleSheet()
{
    // The order of rules matters: td.aprovado and td.alterado weigh the same, so the later one
    // colours a cell that has both. #resumo-grupos overrides the full table width because an id
    // outweighs an element name. The class names must match those the functions above write.
    return QByteArrayLiteral(
        "body{font-family:sans-serif;margin:1.5em;color:#222;background:#fafafa}"
        "h1{font-size:1.3em;margin:0 0 .8em}"
        "header{display:flex;justify-content:space-between;align-items:baseline}"
        "form.sair span{margin-right:.8em}"
        "form.filtro{margin:.5em 0 1em}form.filtro label{margin-right:1em}"
        "main.login{max-width:22em;margin:4em auto}main.login label{display:block;margin:.6em 0}"
        "main.login input{display:block;width:100%;box-sizing:border-box;padding:.3em}"
        "button{padding:.3em 1em}"
        ".erro{color:#a00;font-weight:bold}"
        "table{border-collapse:collapse;width:100%;background:#fff}"
        "th,td{border:1px solid #ccc;padding:.3em .5em;text-align:left;font-size:.9em}"
        "th{background:#e8e8e8}"
        "td.aprovado{color:#070}td.alterado{color:#a60;font-weight:bold}td.pendente{color:#850}td.vencido{color:#a00;font-weight:bold}"
        "td.fora{color:#a00}"
        "#resumo-grupos{width:auto;margin-bottom:1em}#resumo-grupos td{text-align:right}"
        "nav.paginas{margin:.3em 0}nav.paginas a{margin-right:1.2em}"
        "#grafico{display:block;margin:.5em 0 1em;background:#fff;border:1px solid #ccc;max-width:100%;height:auto}"
        "h2{font-size:1.1em;margin:.8em 0 .3em}p.nota{font-size:.85em;color:#555}\n");
}

} // namespace server::web
