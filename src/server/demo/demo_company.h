#pragma once
// Companies for trying the program and for measuring it.
//
// The demo company: headquarters "0001" and a dozen client sites (hospitals, factories,
// schools) in several groups, their services, a catalogue of a few hundred products with
// costs under two cost types, cost targets, contract restrictions, operators with different
// rights, and a year of daily menus around the server's date in every state a branch meets
// (approved by headquarters, past the limit date, approved by the branch, open).
//
// The scaled company: N branches of ten services with this month's menus, all open, for
// benchmarks.
//
// Both come from a fixed seed: the same date gives the same rows, apart from the operators'
// passwords, which are random and written only to a file that its owner alone may read.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace server {

class Storage;

class DemoCompany {
public:
    struct Operator {
        QString code;
        QString name;
        QString duties; // what the operator may do, for the administrator
    };

    struct Summary {
        bool alreadyPresent = false; // nothing was changed
        QString passwordFile;
        QList<Operator> operators;
        int branches = 0;
        int services = 0;
        int products = 0;
        int menus = 0;
        qint64 items = 0;
    };

    static constexpr int maxScaleBranches = 9998; // four-digit codes after headquarters

    // Fill a database that has no branches yet; when the company is there already, nothing
    // is changed and alreadyPresent is set. Everything is written in one transaction, after the
    // password file. Throws std::invalid_argument when the database holds other branches or
    // branchCount is out of range, std::runtime_error when the file cannot be written,
    // StorageError when the database refuses.
    static Summary installDemo(Storage &storage, const QString &passwordFile, const QDate &today);
    static Summary installScale(Storage &storage, const QString &passwordFile, int branchCount, const QDate &today);

    // The lines to print: what was made, the operators, and where their passwords are.
    static QStringList describe(const Summary &summary);
};

} // namespace server
