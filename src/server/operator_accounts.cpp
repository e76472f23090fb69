/*
 * Creates operators and branches by writing OPERADOR, FILIAL and FILIOPER. Adding an operator runs
 * from checks that need no database, through the password hash, to one transaction that inserts
 * the operator and links the branches, which must have been added beforehand.
 */
#include "server/operator_accounts.h"

#include "server/crypto.h"
#include "server/storage/storage.h"
#include "server/storage/transaction.h"

#include "rules/operator_code.h"

#include <QRegularExpression>

#include <stdexcept>

namespace server {

namespace {

void check(bool ok, const QString &message)
{
    if (!ok)
        throw std::invalid_argument(message.toStdString());
}

} // namespace

bool OperatorAccounts::exists(const QString &code)
{
    QSqlQuery q = m_storage.exec(QStringLiteral("SELECT 1 FROM OPERADOR WHERE CDOPERADOR = ?"), {code});
    return q.next();
}

void OperatorAccounts::add(const QString &typedCode, const QString &name, const QString &email,
                           const QStringList &branches, const QByteArray &password)
{
    // stored as every login reads it: "ana" is ANA
    const QString code = rules::operatorCode(typedCode);
    // Matched against the normalised code, so the message quotes the form that would have been
    // stored.
    static const QRegularExpression codePattern(QStringLiteral("^[A-Za-z0-9_.-]{1,12}$"));
    check(codePattern.match(code).hasMatch(),
          QStringLiteral("operator code \"%1\": 1 to 12 letters, digits, '_', '.' or '-'").arg(code));
    // Blanks around the name count towards the 40 characters, although the stored name is trimmed.
    check(!name.trimmed().isEmpty() && name.size() <= 40, QStringLiteral("operator name: 1 to 40 characters"));
    check(email.size() <= 80, QStringLiteral("e-mail: at most 80 characters"));
    check(!password.isEmpty(), QStringLiteral("the password is empty"));
    for (const QString &b : branches)
        check(!b.isEmpty() && b.size() <= 4, QStringLiteral("branch \"%1\": 1 to 4 characters").arg(b));

    // Hashing needs no database, so it is done before the transaction opens.
    const QString hash = crypto::hashPassword(password);
    Transaction tx(m_storage);
    // Asked inside the transaction, so that the check and the insert belong together.
    check(!exists(code), QStringLiteral("operator %1 already exists").arg(code));
    m_storage.exec(
        QStringLiteral("INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSEMAILOPER, DSHASHSENHA) VALUES (?, ?, ?, ?)"),
        {code, name.trimmed(), email.isEmpty() ? QVariant() : QVariant(email), hash});
    // Branches are looked up after the operator is inserted; an unknown one throws before the
    // commit is reached.
    for (const QString &b : branches) {
        QSqlQuery known = m_storage.exec(QStringLiteral("SELECT 1 FROM FILIAL WHERE CDFILIAL = ?"), {b});
        check(known.next(), QStringLiteral("branch %1 does not exist").arg(b));
        // Both columns form the key, so a branch listed twice still ends as one link.
        m_storage.exec(m_storage.dialect().upsert(QStringLiteral("FILIOPER"),
                                                  {QStringLiteral("CDFILIAL"), QStringLiteral("CDOPERADOR")},
                                                  {QStringLiteral("CDFILIAL"), QStringLiteral("CDOPERADOR")}),
                       {b, code});
    }
    tx.commit();
}

void OperatorAccounts::addBranch(const QString &code, const QString &name)
{
    m_storage.exec(m_storage.dialect().upsert(QStringLiteral("FILIAL"),
                                              {QStringLiteral("CDFILIAL"), QStringLiteral("NMFILIAL")},
                                              {QStringLiteral("CDFILIAL")}),
                   {code, name});
}

} // namespace server
