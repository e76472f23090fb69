/*
 * Builds the HTML of the view over months from a filled MonthsView, without touching the database.
 * monthsPage writes the navigation and the filter form first; when the group asked for is not
 * among the operator's it ends there with a message, otherwise it adds the chart, the table and
 * the notes from the same figures. monthsChart works out one scale for percentages and one for
 * counts, then places the months in slots of equal width.
 */
#include "server/web/months_page.h"

#include "server/web/board_page.h"

#include <QLocale>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace server::web {

namespace {

QString esc(const QString &text) { return text.toHtmlEscaped(); }

QString percent(double share)
{
    // The Brazilian locale gives a decimal comma: 12.34 becomes "12,3%".
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(share, 'f', 1) + QLatin1Char('%');
}

// SVG needs a decimal point, so this uses QString::number, which ignores the locale, and not a
// QLocale as percent does.
QString coordinate(double v) { return QString::number(v, 'f', 1); }

QString monthsLink(const QString &path, const QString &group, QDate last)
{
    QUrlQuery query;
    // Encoded before it is added, so that an & in a group's code stays part of the value: A&B goes
    // out as A%26B.
    if (!group.isEmpty())
        query.addQueryItem(QStringLiteral("grupo"), QString::fromLatin1(QUrl::toPercentEncoding(group)));
    if (last.isValid())
        query.addQueryItem(QStringLiteral("ate"), monthKey(last));
    const QString q = query.toString(QUrl::FullyEncoded);
    return q.isEmpty() ? path : path + QLatin1Char('?') + q;
}

// The smallest of 1, 2, 5, 10, 20, 50, ... at or above n: the top of the restrictions' axis.
int axisTop(int n)
{
    // For 7 the steps 1, 2 and 5 fail and 10 is returned; for 23 it is 50.
    for (int step = 1;; step *= 10) {
        for (int m : {1, 2, 5}) {
            if (m * step >= n)
                return m * step;
        }
    }
}

QString cell(const char *column, const QString &text)
{
    // One arg call fills both places in a single pass, so a % and digit in the text is not taken
    // for a place marker. column goes in unescaped and must be a plain class name.
    return QStringLiteral("<td class=\"%1\">%2</td>").arg(QLatin1String(column), esc(text));
}

} // namespace

QString monthsChart(const QList<MonthFigures> &figures)
{
    constexpr double Width = 760, Height = 300, Left = 52, Right = 52, Top = 44, Bottom = 36;
    const double plotWidth = Width - Left - Right, plotHeight = Height - Top - Bottom;
    // max keeps an empty list from dividing by zero. Twelve months give slots of 656 / 12 = 54.7
    // units, a third of which is 18.2, so the bars are cut to 18.
    const double slot = plotWidth / std::max<qsizetype>(1, figures.size());
    const double bar = std::min(18.0, slot / 3);
    int mostRestricted = 0;
    for (const MonthFigures &f : figures)
        mostRestricted = std::max(mostRestricted, f.restricted);
    // An axis top of at least 1 keeps countY from dividing by zero when no menu is restricted.
    const int restrictionsTop = axisTop(std::max(1, mostRestricted));
    // y grows downwards in SVG: 100% lies at 44, 50% at 154 and 0% at 264.
    const auto shareY = [&](double share) { return Top + plotHeight * (1 - share / 100); };
    const auto countY = [&](int n) { return Top + plotHeight * (1 - double(n) / restrictionsTop); };

    QString svg = QStringLiteral("<svg id=\"grafico\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %1 %2\""
                                 " width=\"%1\" height=\"%2\" role=\"img\" aria-labelledby=\"grafico-titulo\""
                                 " font-family=\"sans-serif\" font-size=\"11\">"
                                 "<title id=\"grafico-titulo\">Aprovados até a data limite e fora da meta de custo,"
                                 " em % dos cardápios, e cardápios com restrição contratual, por mês</title>")
                      .arg(Width)
                      .arg(Height);
    // the shares' axis on the left, the restrictions' on the right
    for (int step = 0; step <= 4; ++step) {
        const double y = shareY(25.0 * step);
        // The sign after %6 has no digit behind it, so arg leaves it in place as the percent sign
        // of the label.
        svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#ddd\"/>"
                              "<text x=\"%4\" y=\"%5\" text-anchor=\"end\">%6%</text>")
                   .arg(coordinate(Left), coordinate(y), coordinate(Width - Right), coordinate(Left - 6),
                        coordinate(y + 4))
                   .arg(25 * step);
    }
    svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"start\">%3</text>"
                          "<text x=\"%1\" y=\"%4\" text-anchor=\"start\">0</text>")
               .arg(coordinate(Width - Right + 6), coordinate(shareY(100) + 4))
               .arg(restrictionsTop)
               .arg(coordinate(shareY(0) + 4));
    // legend
    const QList<std::pair<QString, QString>> legend = {
        {QStringLiteral("#2a7a3b"), QStringLiteral("Aprovados até a data limite (%)")},
        {QStringLiteral("#c0392b"), QStringLiteral("Fora da meta de custo (%)")},
        {QStringLiteral("#1f3a93"), QStringLiteral("Cardápios com restrição (eixo à direita)")},
    };
    double x = Left;
    // The order of the list matters beyond the legend: entry 0 also colours the approved bars, 1
    // the bars outside the target, 2 the circles and their line.
    for (const auto &[colour, text] : legend) {
        svg += QStringLiteral("<rect x=\"%1\" y=\"12\" width=\"12\" height=\"12\" fill=\"%2\"/>"
                              "<text x=\"%3\" y=\"22\">%4</text>")
                   .arg(coordinate(x), colour, coordinate(x + 16), esc(text));
        // The width of a text is not known here, so it is estimated at 6.2 units a character: 31
        // characters move x by 16 + 192.2 + 18 = 226.2.
        x += 16 + 6.2 * text.size() + 18;
    }

    QStringList points;
    for (qsizetype i = 0; i < figures.size(); ++i) {
        const MonthFigures &f = figures[i];
        const double centre = Left + slot * (double(i) + 0.5);
        const QString label = f.month.toString(QStringLiteral("MM/yy"));
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"middle\">%3</text>")
                   .arg(coordinate(centre), coordinate(Height - Bottom + 16), label);
        // A month without menus keeps its slot and label but adds no point, so the line runs
        // straight from the month before to the one after.
        if (f.menus == 0) {
            svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"middle\" fill=\"#888\">sem cardápios</text>")
                       .arg(coordinate(centre), coordinate(shareY(0) - 6));
            continue;
        }
        // A bar reaches from its share's height down to the axis: 50% starts at 154 and is 110
        // high.
        const auto barAt = [&](double left, double share, const QString &colour, const QString &what) {
            const double y = shareY(share);
            return QStringLiteral("<rect class=\"barra\" x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\">"
                                  "<title>%6: %7 %8</title></rect>")
                .arg(coordinate(left), coordinate(y), coordinate(bar), coordinate(shareY(0) - y), colour,
                     esc(monthName(f.month)), percent(share), esc(what));
        };
        svg +=
            barAt(centre - bar - 1, f.approvedShare(), legend[0].first, QStringLiteral("aprovados até a data limite"));
        // With nothing judged outsideShare is -1, which would give a rect of negative height.
        if (f.judged > 0)
            svg += barAt(centre + 1, f.outsideShare(), legend[1].first, QStringLiteral("fora da meta de custo"));
        const double y = countY(f.restricted);
        points << coordinate(centre) + QLatin1Char(',') + coordinate(y);
        svg += QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"3.5\" fill=\"%3\"><title>%4: %5 com restrição</title>"
                              "</circle>")
                   .arg(coordinate(centre), coordinate(y), legend[2].first, esc(monthName(f.month)))
                   .arg(f.restricted);
    }
    // One point makes no line; its circle alone shows the month.
    if (points.size() > 1)
        svg += QStringLiteral("<polyline points=\"%1\" fill=\"none\" stroke=\"%2\" stroke-width=\"2\"/>")
                   .arg(points.join(QLatin1Char(' ')), legend[2].first);
    svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#888\"/></svg>")
               .arg(coordinate(Left), coordinate(shareY(0)), coordinate(Width - Right));
    return svg;
}

QByteArray monthsPage(const MonthsView &view)
{
    QString body = pageHeader(view.operatorCode, view.operatorName, view.csrfToken);
    body += QStringLiteral("<nav class=\"paginas\"><a id=\"painel\" href=\"/\">Painel do mês</a>");
    // Stays at the end when the group is unknown or empty; at must not be dereferenced then, so
    // the blocks below test it.
    const auto at =
        std::find_if(view.groups.begin(), view.groups.end(), [&](const BoardGroup &g) { return g.code == view.group; });
    if (at != view.groups.end()) {
        // The address may hold percent codes such as %20, so address and name share one arg call;
        // a second call would take the code for a place marker. esc is needed on the address too,
        // for the & between its parameters.
        if (at != view.groups.begin())
            body += QStringLiteral(" <a id=\"anterior\" href=\"%1\">&larr; %2</a>")
                        .arg(esc(monthsLink(QStringLiteral("/meses"), (at - 1)->code, view.last)), esc((at - 1)->name));
        if (at + 1 != view.groups.end())
            body += QStringLiteral(" <a id=\"proximo\" href=\"%1\">%2 &rarr;</a>")
                        .arg(esc(monthsLink(QStringLiteral("/meses"), (at + 1)->code, view.last)), esc((at + 1)->name));
    }
    body += QStringLiteral("</nav>");

    body += QStringLiteral("<form method=\"get\" action=\"/meses\" class=\"filtro\"><label>Grupo <select name=\"grupo\""
                           " id=\"grupo\">");
    for (const BoardGroup &g : view.groups)
        body += QStringLiteral("<option value=\"%1\"%2>%3</option>")
                    .arg(esc(g.code), g.code == view.group ? QStringLiteral(" selected") : QString(), esc(g.name));
    body += QStringLiteral("</select></label><label>Até <select name=\"ate\" id=\"ate\">");
    QList<QDate> lasts = view.months;
    // The month asked for may have no menus and so be absent from the list; without this the
    // select would show another month than the page does.
    if (view.last.isValid() && !lasts.contains(view.last))
        lasts.prepend(view.last);
    for (const QDate &m : std::as_const(lasts))
        body += QStringLiteral("<option value=\"%1\"%2>%3</option>")
                    .arg(monthKey(m), m == view.last ? QStringLiteral(" selected") : QString(), esc(monthName(m)));
    body += QStringLiteral("</select></label><button type=\"submit\" id=\"mostrar\">Mostrar</button>");
    if (at != view.groups.end())
        body += QStringLiteral(" <a id=\"meses-csv\" href=\"%1\">Indicadores (CSV)</a>")
                    .arg(esc(monthsLink(QStringLiteral("/meses.csv"), view.group, view.last)));
    body += QStringLiteral("</form>");

    // view.figures is not read on this path, so the caller may leave it empty for a group the
    // operator does not hold.
    if (at == view.groups.end()) {
        body +=
            QStringLiteral("<p class=\"erro\" id=\"mensagem\">%1</p>")
                .arg(
                    view.groups.isEmpty()
                        ? QStringLiteral("Nenhuma das filiais liberadas para o operador está em um grupo.")
                        : QStringLiteral("O grupo %1 não tem filiais liberadas para o operador.").arg(esc(view.group)));
        return document(QStringLiteral("Últimos 12 meses - Painel de aprovação"), body);
    }

    // The first month comes from the figures and the last from view.last, so the figures must be
    // filled by now.
    body += QStringLiteral("<h2 id=\"titulo\">%1: %2 a %3</h2>")
                .arg(esc(at->name), esc(monthName(view.figures.value(0).month)), esc(monthName(view.last)));
    body += monthsChart(view.figures);
    QString rows;
    for (const MonthFigures &f : view.figures) {
        // Stands where there is nothing to take a share of, as approvedShare and outsideShare
        // return -1 then.
        const QString none = QStringLiteral("—");
        rows += QStringLiteral("<tr data-mes=\"%1\">").arg(monthKey(f.month)) + cell("mes", monthName(f.month))
            + cell("cardapios", QString::number(f.menus)) + cell("aprovados", QString::number(f.approvedByLimit))
            + cell("aprovados-pct", f.menus > 0 ? percent(f.approvedShare()) : none)
            + cell("julgados", QString::number(f.judged)) + cell("fora-meta", QString::number(f.outsideTarget))
            + cell("fora-meta-pct", f.judged > 0 ? percent(f.outsideShare()) : none)
            + cell("restricao", QString::number(f.restricted)) + QStringLiteral("</tr>\n");
    }
    body += QStringLiteral("<table id=\"meses\"><thead><tr><th>Mês</th><th>Cardápios</th>"
                           "<th>Aprovados até a data limite</th><th>%</th><th>Julgados pela meta de custo</th>"
                           "<th>Fora da meta</th><th>%</th><th>Com restrição contratual</th></tr></thead>\n<tbody>")
        + rows
        + QStringLiteral(
                "</tbody></table><p class=\"nota\">Aprovados até a data limite: cardápios aprovados pela filial"
                " no dia limite ou antes, em % dos cardápios do mês. Fora da meta: em % dos cardápios que têm"
                " tipo de custo e meta para julgar o custo planejado.</p>");
    return document(QStringLiteral("Últimos 12 meses - %1 - Painel de aprovação").arg(at->name), body);
}

} // namespace server::web
