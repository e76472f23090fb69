#pragma once
// The cost calculation of PLA07600.rdmAprovCardFili: GetCustoMedio works out, for each menu
// of a month, the planned cost per meal under a cost type against the service's standard
// cost, and keeps the figures under a new 10-character number with the calling session;
// DelConsplan deletes that session's latest calculation.
//
// Also the pieces the approval methods share: the branch and service lists of a call,
// checked against the branches of the session's operator.

#include "server/call/call_context.h"
#include "wire/value.h"

#include "wire/packet.h"

#include <QDate>
#include <QSet>
#include <QStringList>

#include <stdexcept>
#include <vector>

namespace server {

class Storage;

// The branches and services a call names. Services are branch code + service code (9).
// Filled through addBranch and addService, which keep the lists distinct.
struct MenuSelection {
    QStringList branches; // distinct, each linked to the operator; all of them for "T"
    bool allServices = true;
    QStringList services; // distinct, when !allServices; each of a branch in branches

    void addBranch(const QString &branch);
    void addService(const QString &key);
    bool hasBranch(const QString &branch) const { return m_branches.contains(branch); }
    bool includes(const QString &branch, const QString &service) const;

private:
    // the lists as sets, so that a company's 100,000 menus are looked up in constant time
    QSet<QString> m_branches;
    QSet<QString> m_services;
};

// Reads a branch list ("T", "_0001_0002_" or one code "0001") and a service list ("T" or
// "_000100001_..."), and checks every branch against the operator's branches of today (FILIOPER, delegations). Throws CallError:
// bad_arguments for another form, forbidden for a branch not linked.
MenuSelection readSelection(Storage &storage, const QString &operatorCode, const QString &method,
                            const QString &branchList, const QString &serviceList);

struct CostRow {
    QString branch;
    QString service;
    QDate month;
    double planned = 0;    // VRCUSTPRODMAT
    double standard = 0;   // VRCUSTPADR
    double difference = 0; // DIFECUSTO, percent
    double upper = 0;      // VRPEMAXDIFPLAPA
    double lower = 0;      // VRPEMINDIFPLAPA
};

// A figure that cannot be made from the data (no unit cost, no target, unknown cost type):
// the text is for the operator.
class CostError : public std::runtime_error {
public:
    explicit CostError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

class CostCalculation {
public:
    // The figures of every menu of the selection whose month lies in [first, last], in key
    // order: one pass over the menus' items, the unit costs read once. Throws CostError.
    static std::vector<CostRow> compute(Storage &storage, const QString &operatorCode, const MenuSelection &selection,
                                        QDate first, QDate last, const QString &costType);

    // Stores the rows under a new number for the session, in one transaction; the number.
    // With adding, the rows join that calculation instead (a long list sent in parts); it must
    // be the session's, for the same cost type and days, else CallError (bad_arguments). A
    // menu it holds already keeps its row.
    static QString store(Storage &storage, const QString &sessionDigest, const QString &operatorCode,
                         const QString &costType, QDate first, QDate last, const std::vector<CostRow> &rows,
                         const QString &adding = {});

    // The rows of a calculation of this session; empty when the number is not one of its own.
    static std::vector<CostRow> load(Storage &storage, const QString &sessionDigest, const QString &number);

    static wire::DataPacket packet(const std::vector<CostRow> &rows);
};

// The handlers of the methods above, registered by the module's table.
namespace aprov_card_fili {

// more: nothing, or the number of the session's calculation the rows join
wire::Value GetCustoMedio(CallContext &ctx, const QString &branchList, const QString &serviceList, QDate first,
                          QDate last, const QString &operatorCode, const QString &costType,
                          const wire::ValueList &more);
wire::Value DelConsplan(CallContext &ctx);

} // namespace aprov_card_fili

} // namespace server
