/*
 * Drafts, registers and sends the mail in which a branch tells its headquarters what menus were
 * approved. The client first gets a draft and the possible recipients; the message it returns is
 * checked, stored as one mail row with a row per recipient, and then either left to the client's
 * own mail program or sent through the SMTP server. IDENVIADO carries the state between calls: a
 * row at 'N' may be deleted by its author or by the purge, while one at 'S' counts towards the
 * hourly limit and is refused for deletion.
 */
#include "server/rdm/aprov_card_fili/email_registration.h"

#include "server/rdm/common/branch_access.h"
#include "server/rdm/common/packet_query.h"
#include "server/mail/smtp_mail.h"
#include "server/settings.h"

#include "server/call/call_error.h"
#include "server/call/call_log.h"
#include "server/metrics/metrics.h"
#include "server/storage/storage.h"

#include "wire/message.h"
#include "server/storage/transaction.h"

#include <QRegularExpression>

namespace server {

using modules::field;
using wire::FieldType;

namespace modules {

bool isWellFormedAddress(const QString &address)
{
    // The pattern takes one bare ASCII address: a display name, a comma or angle brackets make it
    // fail, and so does a domain without a dot. Being static, it is compiled only once.
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)*\\.[A-Za-z0-9-]+$"));
    return address.size() <= 100 && pattern.match(address).hasMatch();
}

namespace {

constexpr int SubjectMax = 200; // EMAILMATRIZ.DSASSUNTO

// Tab, carriage return, line feed and DEL all count. A line break inside a mail header would end
// that header and begin another, so names and subjects are tested here before they reach one.
bool hasControlCharacter(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

// Cuts only the spaces at the end, the padding of codes: "0001  " becomes "0001" and leading
// spaces stay. A code made only of spaces becomes empty, which readRecipients refuses.
QString trimmedCode(QString code)
{
    while (code.endsWith(QLatin1Char(' ')))
        code.chop(1);
    return code;
}

// For input that the caller can correct; failures of the server's settings, of the hourly limit or
// of the sending throw CallError without this code.
[[noreturn]] void refuse(const QString &message) { throw CallError(wire::ErrBadArguments, message); }

struct Recipient {
    QString branch;
    QString code;
    QString name;
    QString email;
};

// Turns the client's packet into checked recipients and throws at the first bad row, numbered from
// 1 in the message. The result still holds the names and addresses that the client sent:
// checkSmtpParties replaces them with the stored ones, while the local path registers them as they
// are.
QList<Recipient> readRecipients(const wire::DataPacket &p)
{
    // The fields are found by name, so their order is free and further ones do no harm. The
    // indexes must be checked before the loop, which uses them without another test.
    const int iBranch = p.fieldIndex(QStringLiteral("CDFILIAL"));
    const int iCode = p.fieldIndex(QStringLiteral("CDOPERADOR"));
    const int iName = p.fieldIndex(QStringLiteral("NMOPERADOR"));
    const int iEmail = p.fieldIndex(QStringLiteral("DSEMAIL"));
    if (iBranch < 0 || iCode < 0 || iName < 0 || iEmail < 0)
        refuse(
            QStringLiteral("Destinatários: o pacote deve ter os campos CDFILIAL, CDOPERADOR, NMOPERADOR e DSEMAIL."));
    if (p.rows.empty())
        refuse(QStringLiteral("Destinatário deve ser informado."));
    QList<Recipient> out;
    QSet<QString> seen;
    int n = 0;
    for (const wire::Row &row : p.rows) {
        ++n;
        Recipient r{trimmedCode(row[size_t(iBranch)].toText()), trimmedCode(row[size_t(iCode)].toText()),
                    row[size_t(iName)].toText().trimmed(), row[size_t(iEmail)].toText().trimmed()};
        if (r.branch.isEmpty() || r.branch.size() > 4)
            refuse(QStringLiteral("Destinatário %1: filial inválida.").arg(n));
        if (r.code.isEmpty() || r.code.size() > 12)
            refuse(QStringLiteral("Destinatário %1: operador deve ser informado (até 12 caracteres).").arg(n));
        // The name is tested as received as well as trimmed: trimmed() removes a tab or line break
        // at either end, and the trimmed copy alone would not show it.
        if (r.name.size() > 40 || hasControlCharacter(r.name) || hasControlCharacter(r.code)
            || hasControlCharacter(row[size_t(iName)].toText()))
            refuse(QStringLiteral("Destinatário %1: nome do operador inválido.").arg(n));
        if (!isWellFormedAddress(r.email))
            refuse(QStringLiteral("Destinatário %1: endereço de e-mail inválido.").arg(n));
        // The same operator may appear under two branches, but not twice under one. The code
        // cannot contain the line feed that joins the pair, since the test above refuses control
        // characters, so two different pairs cannot give the same key.
        if (seen.contains(r.branch + QLatin1Char('\n') + r.code))
            refuse(QStringLiteral("Operador %1 informado mais de uma vez nos destinatários.").arg(r.code));
        seen.insert(r.branch + QLatin1Char('\n') + r.code);
        out << r;
    }
    return out;
}

// The menus that the operator approved most recently for the branch: those of the month of
// the latest approval, still approved by the operator.
struct Approvals {
    QString branchName;
    QDate month;
    QStringList lines;
};

Approvals latestApprovals(Storage &storage, const QString &branch, const QString &operatorCode)
{
    Approvals a;
    QSqlQuery n = storage.exec(QStringLiteral("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = ?"), {branch});
    if (n.next())
        a.branchName = n.value(0).toString();
    n.finish();
    // Only the first row is used, to choose the month. If May was approved on 20 April and June on
    // 28 April, the draft speaks of June alone; at equal approval times the later month wins.
    QSqlQuery m = storage.exec(QStringLiteral("SELECT DTMESCARD FROM CARDMES"
                                              " WHERE CDFILIAL = ? AND CDOPERAPROCARDFILI = ?"
                                              " ORDER BY DTAPROCARDFILI DESC, DTMESCARD DESC"),
                               {branch, operatorCode});
    // Without an approval the month stays invalid, which is how GetDadosEmail knows to write the
    // other draft. The branch's name is already filled in by then.
    if (!m.next())
        return a;
    a.month = m.value(0).toDate();
    m.finish();
    QSqlQuery q =
        storage.exec(QStringLiteral("SELECT s.NMSERVICO, c.CDSERVFILI, c.DTAPROCARDFILI FROM CARDMES c"
                                    " JOIN SERVICO s ON s.CDFILIAL = c.CDFILIAL AND s.CDSERVFILI = c.CDSERVFILI"
                                    " WHERE c.CDFILIAL = ? AND c.DTMESCARD = ? AND c.CDOPERAPROCARDFILI = ?"
                                    " ORDER BY c.CDSERVFILI"),
                     {branch, a.month, operatorCode});
    while (q.next()) {
        a.lines << QStringLiteral("- %1 (%2), cardápio de %3, aprovado em %4")
                       .arg(q.value(0).toString(), q.value(1).toString(), a.month.toString(QStringLiteral("MM/yyyy")),
                            q.value(2).toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    }
    return a;
}

// Registrations that were never sent (a send that failed half-way, a local hand-off never
// confirmed) do not stay for ever.
void purgeUnsent(Storage &storage, int days)
{
    // With 7 days, a run on the 10th at 14:30:15 deletes the unsent rows created before 14:30:15
    // on the 3rd; one created in that very second stays. Sent rows are kept whatever their age.
    QDateTime cutoff = QDateTime::currentDateTime().addDays(-days);
    cutoff.setTime(QTime(cutoff.time().hour(), cutoff.time().minute(), cutoff.time().second()));
    storage.exec(QStringLiteral("DELETE FROM EMAILMATRIZ WHERE IDENVIADO = 'N' AND DTCRIACAO < ?"),
                 {cutoff.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))});
}

// Mail through the company's SMTP server goes from the server's own address, to operators
// of a headquarters of the caller's branches at the addresses stored for them, and no more
// often than the settings allow: the server relays for nobody. The typed sender must be the
// caller's stored address; it becomes the Reply-To. Every header field comes from the
// database or the settings. Throws CallError with the reason.
struct SmtpParties {
    smtp::Mailbox from;
    QString replyTo;
    QList<Recipient> to; // names and addresses as stored
};

// The checks run from the server's own address through the sender, the number of recipients and
// each recipient to the hourly count, and the first that fails throws. No row is written here, so
// a refusal leaves no registration behind.
SmtpParties checkSmtpParties(CallContext &ctx, const QString &typedSender, const QList<Recipient> &typed)
{
    const MailSettings &mail = ctx.settings.mail;
    if (!isWellFormedAddress(mail.envelopeSender))
        throw CallError(QStringLiteral("E-mail não enviado: o remetente do servidor de aplicação não está configurado"
                                       " (mail/envelope_sender)."));
    SmtpParties p;
    QSqlQuery op = ctx.storage.exec(QStringLiteral("SELECT NMOPERADOR, DSEMAILOPER FROM OPERADOR WHERE CDOPERADOR = ?"),
                                    {ctx.operatorCode});
    const QString name = op.next() ? op.value(0).toString() : QString();
    // If the operator has no row, value() gives an invalid variant and own becomes empty, which
    // the next test refuses as an operator without a stored address.
    const QString own = op.value(1).toString().trimmed();
    op.finish();
    // Case is ignored, so an address typed in capitals still matches; the Reply-To takes the
    // stored spelling.
    if (!isWellFormedAddress(own) || typedSender.compare(own, Qt::CaseInsensitive) != 0)
        refuse(own.isEmpty()
                   ? QStringLiteral("Remetente: o operador %1 não tem e-mail cadastrado; pelo servidor SMTP"
                                    " só se envia com o e-mail do cadastro.")
                         .arg(ctx.operatorCode)
                   : QStringLiteral("Remetente: informe o seu e-mail cadastrado (%1); pelo servidor SMTP não se"
                                    " envia em nome de outro endereço.")
                         .arg(own));
    // A stored name with control characters is left out instead of stopping the mail, which then
    // goes with the bare address. The recipients' names are treated the same way below.
    p.from = {hasControlCharacter(name) ? QString() : name, mail.envelopeSender};
    p.replyTo = own;

    // The limit itself is allowed: with 20, twenty recipients pass and twenty-one do not. Testing
    // it before the loop spares a query for each recipient of an oversized list.
    if (typed.size() > mail.maxRecipients) {
        ctx.log.event(QStringLiteral("mail: operator %1 sent %2 recipients, above mail/max_recipients (%3): refused")
                          .arg(ctx.operatorCode)
                          .arg(typed.size())
                          .arg(mail.maxRecipients));
        refuse(QStringLiteral("E-mail com %1 destinatários: o limite pelo servidor SMTP é %2.")
                   .arg(typed.size())
                   .arg(mail.maxRecipients));
    }
    int n = 0;
    for (const Recipient &r : typed) {
        ++n;
        // A row comes back only if the operator exists, belongs to r.branch through FILIOPER or
        // DESTMATRIZ, and r.branch is the headquarters (CDFILIMATR) of a branch that the caller
        // has in FILIOPER. The recipient's branch is therefore the headquarters and not the
        // caller's branch, and it is bound three times, once for each of these tests.
        QSqlQuery q = ctx.storage.exec(
            QStringLiteral(
                "SELECT o.NMOPERADOR, o.DSEMAILOPER FROM OPERADOR o WHERE o.CDOPERADOR = ?"
                " AND (EXISTS (SELECT 1 FROM FILIOPER fo WHERE fo.CDFILIAL = ? AND fo.CDOPERADOR = o.CDOPERADOR)"
                " OR EXISTS (SELECT 1 FROM DESTMATRIZ d WHERE d.CDFILIAL = ? AND d.CDOPERADOR = o.CDOPERADOR))"
                " AND EXISTS (SELECT 1 FROM PARAMPLANEJA p JOIN FILIOPER mine ON mine.CDFILIAL = p.CDFILIAL"
                " WHERE p.CDFILIMATR = ? AND mine.CDOPERADOR = ?)"),
            {r.code, r.branch, r.branch, r.branch, ctx.operatorCode});
        if (!q.next())
            refuse(
                QStringLiteral("Destinatário %1: o operador %2 não é da matriz de uma das suas filiais; pelo servidor"
                               " SMTP só se envia a operadores da matriz.")
                    .arg(n)
                    .arg(r.code));
        const QString storedName = q.value(0).toString();
        const QString stored = q.value(1).toString().trimmed();
        q.finish();
        if (!isWellFormedAddress(stored))
            refuse(QStringLiteral("Destinatário %1: o operador %2 não tem e-mail cadastrado.").arg(n).arg(r.code));
        // An address that differs from the stored one is refused and not quietly replaced, so the
        // operator learns that the list on the screen is out of step with the register.
        if (r.email.compare(stored, Qt::CaseInsensitive) != 0)
            refuse(QStringLiteral("Destinatário %1: o e-mail %2 não é o cadastrado para o operador %3 (%4).")
                       .arg(n)
                       .arg(r.email, r.code, stored));
        // From here on the stored values count. EnviaEmailMatriz registers this same list, so the
        // rows in EMAILDEST agree with the addresses the mail is sent to.
        p.to << Recipient{r.branch, r.code, hasControlCharacter(storedName) ? QString() : storedName, stored};
    }

    // The hour is the last 3600 seconds and not the hour of the clock. With a limit of 10, ten
    // mails sent from 14:05 to 14:20 block the operator until just after 15:05, when the first
    // drops out of the window.
    QDateTime since = QDateTime::currentDateTime().addSecs(-3600);
    since.setTime(QTime(since.time().hour(), since.time().minute(), since.time().second()));
    // Counts mails and not recipients: one mail to thirty operators is one. EnviaEmailMatriz sets
    // 'S' only on its SMTP path, so what it registers for a local mail program adds nothing here.
    QSqlQuery sent = ctx.storage.exec(QStringLiteral("SELECT COUNT(*) FROM EMAILMATRIZ WHERE CDOPERADOR = ?"
                                                     " AND IDENVIADO = 'S' AND DTENVIO >= ?"),
                                      {ctx.operatorCode, since.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))});
    const qint64 lastHour = sent.next() ? sent.value(0).toLongLong() : 0;
    sent.finish();
    // The count does not include the mail now being sent, hence >=: with a limit of 10, nine
    // earlier mails let the tenth through. A limit of 0 refuses every send.
    if (lastHour >= mail.sendsPerHour) {
        ctx.log.event(QStringLiteral("mail: operator %1 reached mail/sends_per_hour (%2): refused")
                          .arg(ctx.operatorCode)
                          .arg(mail.sendsPerHour));
        throw CallError(QStringLiteral("E-mail não enviado: o limite de %1 e-mails por hora pelo servidor SMTP foi"
                                       " atingido; tente mais tarde.")
                            .arg(mail.sendsPerHour));
    }
    return p;
}

// Sends the registered mail through the SMTP server; throws the failure's text.
void sendBySmtp(CallContext &ctx, const SmtpParties &parties, const QString &subject, const QString &text)
{
    // Only the subject and the text are still what the caller typed, and EnviaEmailMatriz has
    // already refused a subject with control characters.
    smtp::Message m;
    m.from = parties.from;
    m.replyTo = parties.replyTo;
    for (const Recipient &r : parties.to)
        m.to << smtp::Mailbox{r.name, r.email};
    m.subject = subject;
    m.text = text;
    m.date = QDateTime::currentDateTime();
    m.messageId = smtp::newMessageId(parties.from.address);
    const smtp::Failure f = smtp::send(ctx.settings.mail, m);
    // Counted before the throw below so that failed sends enter the metrics too; without a metrics
    // object the mail goes uncounted.
    if (Metrics *metrics = ctx.log.metrics())
        metrics->smtpSend(f.kind == smtp::Failure::Kind::None);
    if (f.kind != smtp::Failure::Kind::None)
        throw CallError(f.message);
}

} // namespace

} // namespace modules

namespace aprov_card_fili {

using namespace modules;

// Returns two packets in a fixed order, the draft and then the recipients. The draft has one row,
// or none if the operator is not in OPERADOR; nothing is stored until EnviaEmailMatriz is called.
wire::Value GetDadosEmail(CallContext &ctx, const QString &branch, const QString &)
{
    requireBranch(ctx.storage, ctx.operatorCode, branch);

    wire::DataPacket sender;
    sender.fields = {field(QStringLiteral("DSEMAIL"), FieldType::String, 100),
                     field(QStringLiteral("NMOPERADOR"), FieldType::String, 40),
                     field(QStringLiteral("DSASSUNTO"), FieldType::String, 100),
                     field(QStringLiteral("TXMENSAGEM"), FieldType::String, 4000)};
    QSqlQuery op = ctx.storage.exec(QStringLiteral("SELECT DSEMAILOPER, NMOPERADOR FROM OPERADOR WHERE CDOPERADOR = ?"),
                                    {ctx.operatorCode});
    if (op.next()) {
        // Both values are copied before finish(), after which the row can no longer be read.
        const QString email = op.value(0).toString();
        const QString name = op.value(1).toString();
        op.finish();
        const Approvals a = latestApprovals(ctx.storage, branch, ctx.operatorCode);
        const QString branchText = QStringLiteral("%1 - %2").arg(branch, a.branchName);
        QString subject, text;
        if (a.month.isValid()) {
            subject = QStringLiteral("Aprovação dos cardápios de %1 da filial %2")
                          .arg(a.month.toString(QStringLiteral("MM/yyyy")), branchText);
            text = QStringLiteral("Os cardápios abaixo foram aprovados pela filial %1:\n\n%2\n\n%3")
                       .arg(branchText, a.lines.join(QLatin1Char('\n')), name);
        } else {
            subject = QStringLiteral("Aprovação de cardápios da filial %1").arg(branchText);
            text = QStringLiteral("A filial %1 não tem cardápios aprovados.\n\n%2").arg(branchText, name);
        }
        // Cut to the sizes declared above. The name closes the text, so a very long list of menus
        // loses the name first.
        sender.rows.push_back({email.left(100), name, subject.left(100), text.left(4000)});
    }

    // Goes from the branch to its headquarters through CDFILIMATR, so CDFILIAL and NMFILIAL in the
    // result are those of the headquarters. readRecipients expects the fields CDFILIAL,
    // CDOPERADOR, NMOPERADOR and DSEMAIL under these same names. A branch without a row in
    // PARAMPLANEJA gets no recipients.
    QSqlQuery q =
        ctx.storage.exec(QStringLiteral("SELECT d.CDFILIAL, f.NMFILIAL, d.CDOPERADOR, o.NMOPERADOR, o.DSEMAILOPER"
                                        " FROM PARAMPLANEJA p"
                                        " JOIN DESTMATRIZ d ON d.CDFILIAL = p.CDFILIMATR"
                                        " JOIN FILIAL f ON f.CDFILIAL = d.CDFILIAL"
                                        " JOIN OPERADOR o ON o.CDOPERADOR = d.CDOPERADOR"
                                        " WHERE p.CDFILIAL = ? ORDER BY o.NMOPERADOR, d.CDOPERADOR"),
                         {branch});
    // The padding below finds CDOPERADOR by its place in this list, index 2; a field put in before
    // it would shift that index.
    wire::DataPacket recipients = packetFromQuery(q,
                                                  {field(QStringLiteral("CDFILIAL"), FieldType::String, 4),
                                                   field(QStringLiteral("NMFILIAL"), FieldType::String, 30),
                                                   field(QStringLiteral("CDOPERADOR"), FieldType::String, 12),
                                                   field(QStringLiteral("NMOPERADOR"), FieldType::String, 40),
                                                   field(QStringLiteral("DSEMAIL"), FieldType::String, 100)});
    // the screen compares these codes with the ones it fills out to 12 characters
    for (wire::Row &r : recipients.rows)
        r[2] = padCode(r[2].toText(), 12);
    return wire::ValueList{wire::Value(std::move(sender)), wire::Value(std::move(recipients))};
}

wire::Value GetVdOperadores(CallContext &ctx, const QString &operatorCode, const QString &branch)
{
    const QString code = trimmedCode(operatorCode);
    // Bound as 'S' or 'N', the flag lets one statement serve both cases: with 'S' the comparison
    // with the code no longer matters. A branch that is not a headquarters of the caller's gives
    // an empty packet and no error.
    const bool all = code == QLatin1String("T");
    // only the operators of a headquarters that one of the caller's branches reports to
    QSqlQuery q = ctx.storage.exec(QStringLiteral("SELECT o.CDOPERADOR, o.NMOPERADOR, o.DSEMAILOPER FROM OPERADOR o"
                                                  " JOIN FILIOPER fo ON fo.CDOPERADOR = o.CDOPERADOR"
                                                  " WHERE fo.CDFILIAL = ? AND (? = 'S' OR o.CDOPERADOR = ?)"
                                                  " AND EXISTS (SELECT 1 FROM PARAMPLANEJA p"
                                                  " JOIN FILIOPER mine ON mine.CDFILIAL = p.CDFILIAL"
                                                  " WHERE p.CDFILIMATR = fo.CDFILIAL AND mine.CDOPERADOR = ?)"
                                                  " ORDER BY o.NMOPERADOR, o.CDOPERADOR"),
                                   {branch, all ? QStringLiteral("S") : QStringLiteral("N"), code, ctx.operatorCode});
    // DSEMAILOPER at the size of its column, so that no address is cut
    wire::DataPacket p = packetFromQuery(q,
                                         {field(QStringLiteral("CDOPERADOR"), FieldType::String, 12),
                                          field(QStringLiteral("NMOPERADOR"), FieldType::String, 40),
                                          field(QStringLiteral("DSEMAILOPER"), FieldType::String, 80)});
    for (wire::Row &r : p.rows)
        r[0] = padCode(r[0].toText(), 12);
    return p;
}

// Every check comes before the first write, so a refused message leaves the tables as they were.
// Both paths return the number of the EMAILMATRIZ row, which ApagaInfoEmail takes to delete a
// registration that was not sent.
wire::Value EnviaEmailMatriz(CallContext &ctx, const QString &branch, const QString &, const QString &sender,
                             const wire::DataPacket &recipientRows, const QString &subject, const QString &text,
                             bool bySmtp)
{
    const QString senderAddress = sender.trimmed();
    requireBranch(ctx.storage, ctx.operatorCode, branch);
    if (senderAddress.isEmpty())
        refuse(QStringLiteral("E-mail do remetente deve ser informado."));
    // The control characters are looked for in the untrimmed sender, because trimming would
    // already have removed a tab or line break at its ends.
    if (hasControlCharacter(sender) || !isWellFormedAddress(senderAddress))
        refuse(QStringLiteral("Endereço de e-mail do remetente inválido."));
    const QList<Recipient> recipients = readRecipients(recipientRows);
    if (subject.trimmed().isEmpty())
        refuse(QStringLiteral("Assunto deve ser informado."));
    // The limit is inclusive, and size() counts UTF-16 units: an emoji outside the basic plane
    // takes two of the 200.
    if (subject.size() > SubjectMax)
        refuse(QStringLiteral("Assunto com %1 caracteres: o limite é %2.").arg(subject.size()).arg(SubjectMax));
    if (hasControlCharacter(subject))
        refuse(QStringLiteral("Assunto não pode conter quebras de linha nem caracteres de controle."));
    // The text is not tested for control characters as the subject is: it is the body, and the
    // draft itself has line breaks.
    if (text.trimmed().isEmpty())
        refuse(QStringLiteral("Mensagem deve ser informada."));
    const int maxText = ctx.settings.mail.maxTextLength;
    if (text.size() > maxText)
        refuse(QStringLiteral("Mensagem com %1 caracteres: o limite é %2.").arg(text.size()).arg(maxText));
    if (bySmtp && ctx.settings.mail.smtpHost.isEmpty())
        throw CallError(QStringLiteral("Servidor SMTP não configurado no servidor de aplicação."));
    // the local mail program sends from the operator's own account: only the server's path is checked
    const SmtpParties parties = bySmtp ? checkSmtpParties(ctx, senderAddress, recipients) : SmtpParties{};
    // Refers to one of two lists that live until the function returns, with no copy: the stored
    // names and addresses for SMTP, the ones the client sent for the local path.
    const QList<Recipient> &registered = bySmtp ? parties.to : recipients;

    // Runs before the transaction begins, so the old rows stay deleted even if the registration
    // below fails.
    purgeUnsent(ctx.storage, ctx.settings.mail.purgeDays);
    // The mail and its recipients are committed together, so no reader finds a mail with only part
    // of its list.
    Transaction t(ctx.storage);
    // RETURNING gives the new number in the same statement; the recipient rows below need it. On
    // both paths the mail starts at 'N'.
    QSqlQuery ins = ctx.storage.exec(
        QStringLiteral("INSERT INTO EMAILMATRIZ (CDFILIAL, CDOPERADOR, DSEMAILREM, DSASSUNTO, TXMENSAGEM,"
                       " DTCRIACAO, IDENVIADO) VALUES (?, ?, ?, ?, ?, %1, 'N') RETURNING NREMAILMATRIZ")
            .arg(ctx.storage.dialect().now()),
        {branch, ctx.operatorCode, senderAddress, subject, text});
    if (!ins.next())
        throw StorageError("INSERT INTO EMAILMATRIZ returned no id");
    const qint64 id = ins.value(0).toLongLong();
    ins.finish();
    for (const Recipient &r : registered) {
        ctx.storage.execCached(
            QStringLiteral("INSERT INTO EMAILDEST (NREMAILMATRIZ, CDFILIAL, CDOPERADOR, NMOPERADOR, DSEMAIL)"
                           " VALUES (?, ?, ?, ?, ?)"),
            {id, r.branch, r.code, r.name, r.email});
    }
    t.commit();
    // The local path ends here with the row at 'N'. As long as it stays so, its author can delete
    // it, and a purge removes it once it is older than purgeDays.
    if (!bySmtp)
        return wire::ValueList{id};
    // registered first so that no transaction stays open while the SMTP server answers; a
    // failed send takes the registration away again
    try {
        sendBySmtp(ctx, parties, subject, text);
    } catch (...) {
        // Reached for any exception, not just a CallError. The bare throw passes the original on,
        // so the caller gets the reason for the failed send, unless this DELETE throws in its
        // turn.
        ctx.storage.exec(QStringLiteral("DELETE FROM EMAILMATRIZ WHERE NREMAILMATRIZ = ?"), {id});
        throw;
    }
    // From now on the mail counts towards the hourly limit and can no longer be deleted by
    // ApagaInfoEmail. The update stands outside the try, so an error here does not remove the
    // registration of a mail that has already gone out.
    ctx.storage.exec(QStringLiteral("UPDATE EMAILMATRIZ SET IDENVIADO = 'S', DTENVIO = %1 WHERE NREMAILMATRIZ = ?")
                         .arg(ctx.storage.dialect().now()),
                     {id});
    return wire::ValueList{id};
}

wire::Value ApagaInfoEmail(CallContext &ctx, qint64 id)
{
    // The row is read and deleted in one transaction, so the tests on author and state belong to
    // the same unit of work as the DELETE.
    Transaction t(ctx.storage);
    QSqlQuery q =
        ctx.storage.exec(QStringLiteral("SELECT CDOPERADOR, IDENVIADO FROM EMAILMATRIZ WHERE NREMAILMATRIZ = ?"), {id});
    // An unknown number and another operator's number get the same answer, so the reply does not
    // reveal which numbers exist. next() has to come first, since value() needs a current row.
    if (!q.next() || q.value(0).toString() != ctx.operatorCode)
        throw CallError(
            wire::ErrForbidden,
            QStringLiteral("Registro de e-mail %1 não encontrado para o operador %2.").arg(id).arg(ctx.operatorCode));
    // Sent rows have to stay because checkSmtpParties counts them: deleting one within the hour
    // would give the operator another send.
    if (q.value(1).toString() == QLatin1String("S"))
        throw CallError(wire::ErrForbidden,
                        QStringLiteral("O e-mail %1 já foi enviado e não pode ser apagado.").arg(id));
    q.finish();
    // The operator is repeated in the condition, so the statement by itself cannot reach another
    // operator's row.
    ctx.storage.exec(QStringLiteral("DELETE FROM EMAILMATRIZ WHERE NREMAILMATRIZ = ? AND CDOPERADOR = ?"),
                     {id, ctx.operatorCode});
    t.commit();
    return wire::Value();
}

} // namespace aprov_card_fili

} // namespace server
