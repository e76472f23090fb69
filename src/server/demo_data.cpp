/*
 * Sets up a small demo company in three steps: the branches, a file of random passwords, then the
 * operators who log in with them. The operators also mark an earlier install, so finding one of
 * their codes ends the work before anything is written. Codes and passwords are kept in lists that
 * run parallel to the operator table, so one index must mean the same operator in the file and in
 * the accounts.
 */
#include "demo_data.h"

#include "crypto.h"
#include "operator_accounts.h"
#include "storage.h"
#include "transaction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace server {

namespace {

struct DemoOperator {
    const char *code;
    const char *name;
    const char *email;
    QStringList branches;
};

// Created for the owner alone, refusing a symbolic link planted where the file goes.
void writePrivateFile(const QString &path, const QByteArray &content)
{
    const QByteArray p = path.toLocal8Bit();
    const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot write " + p.toStdString() + ": " + std::strerror(errno));
    // The mode passed to open applies only to a file it creates. fchmod narrows one that already
    // existed, and does so before the first password byte goes in.
    const bool ok = ::fchmod(fd, 0600) == 0
                    && ::write(fd, content.constData(), size_t(content.size())) == ssize_t(content.size());
    // Saved before close, which may change errno.
    const int error = errno;
    ::close(fd);
    if (!ok)
        throw std::runtime_error("cannot write " + p.toStdString() + ": " + std::strerror(error));
}

} // namespace

QStringList DemoData::install(Storage &storage, const QString &passwordFile)
{
    const QList<DemoOperator> operators = {
        {"MATRIZ", "Helena Vasconcelos", "helena.vasconcelos@demo.invalid", {QStringLiteral("0001")}},
        {"CAMPINAS", "Rafael Nogueira", "rafael.nogueira@demo.invalid", {QStringLiteral("0002")}},
        {"LITORAL", "Beatriz Moura", "beatriz.moura@demo.invalid", {QStringLiteral("0003"), QStringLiteral("0004")}},
    };
    OperatorAccounts accounts(storage);
    // One existing code is enough to stop, even if the others are absent.
    for (const DemoOperator &o : operators) {
        if (accounts.exists(QString::fromLatin1(o.code)))
            return {};
    }

    {
        Transaction tx(storage);
        accounts.addBranch(QStringLiteral("0001"), QStringLiteral("Matriz São Paulo"));
        accounts.addBranch(QStringLiteral("0002"), QStringLiteral("Filial Campinas"));
        accounts.addBranch(QStringLiteral("0003"), QStringLiteral("Filial Santos"));
        accounts.addBranch(QStringLiteral("0004"), QStringLiteral("Filial São Vicente"));
        tx.commit();
    }

    // the file first: operators whose passwords nobody could read would be of no use
    QStringList codes, passwords;
    QByteArray file;
    for (const DemoOperator &o : operators) {
        codes << QString::fromLatin1(o.code);
        passwords << crypto::randomPassword();
        // One line per operator: the code, a space, the password.
        file += QByteArray(o.code) + ' ' + passwords.last().toLatin1() + '\n';
    }
    writePrivateFile(passwordFile, file);
    for (qsizetype i = 0; i < operators.size(); ++i) {
        const DemoOperator &o = operators[i];
        accounts.add(codes[i], QString::fromUtf8(o.name), QString::fromLatin1(o.email), o.branches,
                     passwords[i].toUtf8());
    }
    return codes;
}

} // namespace server
