/*
 * Builds the data and call arguments for load tests in which many clients approve or withdraw
 * menus at once. The name helpers turn client and menu numbers into codes, and the SQL fixture and
 * the tests share them, so both sides agree on the keys without a lookup. A test loads the fixture
 * first, then passes a branch's fetched rows through confirmArgs, which marks and stamps them
 * before placing them among the arguments. Dates are computed from the current day at each call,
 * so fixture and arguments agree only while the run stays within one month.
 */
#include "approval_load.h"

#include <QDateTime>

namespace approval_load {

int setting(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    // Unset, non-numeric, zero and negative values all give the fallback.
    return ok && v > 0 ? v : fallback;
}

QDate month()
{
    // addMonths clamps the day, so 31 January gives the end of February, not March; December rolls
    // into the next year.
    const QDate next = QDate::currentDate().addMonths(1);
    return QDate(next.year(), next.month(), 1);
}

// Client 0 is 1000, clear of the head office 0001; codes stay four digits up to client 8999.
QString branchOf(int client) { return QString::number(1000 + client); }
QString approvable(int i) { return QStringLiteral("A%1").arg(i, 4, 10, QLatin1Char('0')); }
QString withdrawable(int i) { return QStringLiteral("C%1").arg(i, 4, 10, QLatin1Char('0')); }

// Needs at least one client, since the joined VALUES lists would otherwise be empty; menus may be
// 0.
QStringList fixture(int clients, int menus)
{
    // The dates carry their own SQL quotes, so the templates below insert them bare.
    const QString m = QStringLiteral("'%1'").arg(month().toString(Qt::ISODate));
    const QString open = QStringLiteral("'%1'").arg(QDate::currentDate().addDays(30).toString(Qt::ISODate));
    const QString before = QStringLiteral("'%1T08:00:00'").arg(QDate::currentDate().addDays(-1).toString(Qt::ISODate));
    QStringList branches, links, params, services, cards;
    for (int c = 0; c < clients; ++c) {
        const QString b = branchOf(c);
        branches << QStringLiteral("('%1', 'Filial %1')").arg(b);
        links << QStringLiteral("('%1', 'ANA')").arg(b);
        params << QStringLiteral("('%1', '02', 'S', 'N')").arg(b);
        for (int i = 0; i < menus; ++i) {
            services << QStringLiteral("('%1', '%2', 'Serviço %2')").arg(b, approvable(i));
            cards << QStringLiteral("('%1', '%2', %3, %4, NULL, NULL)").arg(b, approvable(i), m, open);
        }
        for (int i = 0; i < Withdrawable; ++i) {
            services << QStringLiteral("('%1', '%2', 'Serviço %2')").arg(b, withdrawable(i));
            // Same as an open card, but with yesterday's approval and its operator filled in, so
            // it can be withdrawn.
            cards << QStringLiteral("('%1', '%2', %3, %4, %5, 'ANA')").arg(b, withdrawable(i), m, open, before);
        }
    }
    // Branches, operators and groups are inserted before the rows that refer to them.
    return {
        "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Matriz'), " + branches.join(", "),
        "INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSHASHSENHA) VALUES ('ANA', 'Ana Teste', '{HASH:senha da Ana}')",
        "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES " + links.join(", "),
        "INSERT INTO GRUPOPER (CDGRUPOPER, NMGRUPOPER) VALUES ('CA', 'Cancela aprovações')",
        "INSERT INTO OPERGRUP (CDGRUPOPER, CDOPERADOR) VALUES ('CA', 'ANA')",
        "INSERT INTO DIREGRUP (CDGRUPOPER, CDDIREITO) VALUES ('CA', 'CANC_APROV_CARD')",
        "INSERT INTO TIPOCUSTO (CDTIPOCUSTO, NMTIPOCUSTO) VALUES ('02', 'Custo de reposição')",
        "INSERT INTO PARAMPLANEJA (CDFILIAL, CDTIPOCUSTO, IDCONSPROD, IDRESTRAPROVCARD) VALUES " + params.join(", "),
        "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO) VALUES " + services.join(", "),
        "INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI, DTAPROCARDFILI, CDOPERAPROCARDFILI) VALUES "
            + cards.join(", "),
    };
}

void mark(wire::DataPacket &p, const QString &service, bool stamp)
{
    const int marked = p.fieldIndex(QStringLiteral("IDMARCADO"));
    const int svc = p.fieldIndex(QStringLiteral("CDSERVFILI"));
    const int date = p.fieldIndex(QStringLiteral("DTAPROCARDFILI"));
    const int op = p.fieldIndex(QStringLiteral("CDOPERAPROCARDFILI"));
    for (wire::Row &row : p.rows) {
        // Trimmed so that a code padded with blanks still matches.
        if (row[size_t(svc)].toText().trimmed() != service)
            continue;
        row[size_t(marked)] = QStringLiteral("S");
        if (stamp) {
            // Going through whole seconds drops the milliseconds.
            row[size_t(date)] = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
            row[size_t(op)] = Ana;
        }
    }
}

wire::ValueList confirmArgs(const QString &branch, const QString &service, wire::DataPacket rows)
{
    // Works on the by-value parameter; rows of other services stay in the packet unmarked.
    mark(rows, service, true);
    // Arguments are positional. Branch 1000 with A0003 gives _1000_ and then _1000A0003_.
    return {QLatin1Char('_') + branch + QLatin1Char('_'),
            QLatin1Char('_') + branch + service + QLatin1Char('_'),
            month(),
            QString(),
            rows,
            QString(),
            QStringLiteral("02"),
            QStringLiteral("N"),
            Ana};
}

} // namespace approval_load
