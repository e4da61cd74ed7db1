/*
 * Gives the db layer its access to the Firebird client library and turns failed calls into
 * EIBInterBaseError. Callers pass a Status to each library call and then use Check, which ends in
 * Raise when the status holds an error. Raise also feeds the error metric and the process-wide
 * count of lost connections, which Connection uses to decide whether an attachment needs a ping.
 */
#include "db/Firebird.h"

#include <algorithm>
#include <atomic>
#include <iterator>

#include <ibase.h>

#include "platform/Metriche.h"
#include "platform/Text.h"

namespace quarzel::db::fb {

Firebird::IMaster* Master() {
    // A function-local static is set once, on first use, even when several threads arrive
    // together.
    static Firebird::IMaster* master = Firebird::fb_get_master_interface();
    return master;
}

Firebird::IUtil* Util() {
    static Firebird::IUtil* util = Master()->getUtilInterface();
    return util;
}

Firebird::IProvider* Provider() {
    // The client library's dispatcher lives as long as the process.
    static Firebird::IProvider* provider = Master()->getDispatcher();
    return provider;
}

Status::Status() : wrapper_(Master()->getStatus()) {}
Status::~Status() { wrapper_.dispose(); }

bool Status::Failed() const {
    // Only the error bit counts, so a status with nothing but warnings is not a failure. The cast
    // is needed because getState is not a const method.
    return (const_cast<Firebird::CheckStatusWrapper&>(wrapper_).getState() & Firebird::IStatus::STATE_ERRORS) != 0;
}

void Status::Check() {
    if (Failed()) Raise(wrapper_);
}

namespace {
std::atomic<std::uint64_t> lostConnections{0};
platform::metriche::Contatori firebirdErrors("quarzel_firebird_errors_total",
                                             "Errors reported by Firebird, by their gds code", {"code"});

// Looks through the whole vector, not just its first code, since the loss may be reported behind a
// more general error.
bool LostConnection(const ISC_STATUS* errors) {
    static const ISC_STATUS lost[] = {
        335544721,  // isc_network_error
        335544726,  // isc_net_read_err
        335544727,  // isc_net_write_err
        335544741,  // isc_lost_db_connection
        335544528,  // isc_shutdown
        335544856,  // isc_att_shutdown
        335545106,  // isc_att_shut_killed
        335545107,  // isc_att_shut_idle
        335545108,  // isc_att_shut_db_down
        335545109,  // isc_att_shut_engine
        335545110,  // isc_att_shut_remote
    };
    // Entries are a kind followed by one value, except isc_arg_cstring, which has two. Skipping
    // the wrong number would read a value as a kind and lose the end mark.
    for (const ISC_STATUS* e = errors; *e != isc_arg_end;) {
        ISC_STATUS kind = *e++;
        if (kind == isc_arg_gds && std::find(std::begin(lost), std::end(lost), *e) != std::end(lost)) return true;
        if (kind == isc_arg_cstring) ++e;  // length, then the text
        ++e;
    }
    return false;
}
}  // namespace

std::uint64_t LostConnections() { return lostConnections.load(); }

void Raise(Firebird::CheckStatusWrapper& status) {
    char text[2048];
    Util()->formatStatus(text, sizeof text, &status);
    const ISC_STATUS* errors = reinterpret_cast<const ISC_STATUS*>(status.getErrors());
    char sqlState[6] = {};
    fb_sqlstate(sqlState, errors);
    int sqlCode = isc_sqlcode(errors);
    std::intptr_t gds = errors[0] == isc_arg_gds ? errors[1] : 0;
    const bool lost = LostConnection(errors);
    // Only errors that are raised get counted; a caller that tests Failed and drops the error
    // leaves the count alone.
    if (lost) ++lostConnections;
    firebirdErrors.Aggiungi({std::to_string(gds)});
    std::string message(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    // Everything needed was copied out above, so the status can be emptied for its next use before
    // the throw.
    status.init();
    throw EIBInterBaseError(message, sqlCode, gds, sqlState, lost);
}

void Shutdown() { fb_shutdown(0, fb_shutrsn_app_stopped); }

unsigned CharsetId(const std::string& name) {
    struct Entry {
        const char* name;
        unsigned id;
    } static const known[] = {{"NONE", 0}, {"OCTETS", 1}, {"ASCII", 2}, {"UTF8", 4}, {"UNICODE_FSS", 3},
                              {"ISO8859_1", 21}, {"WIN1252", 53}, {"WIN1250", 51}};
    for (const auto& e : known)
        if (text::SameText(name, e.name)) return e.id;
    // An unknown name gives the same id as NONE, so callers cannot tell the two apart.
    return 0;
}

}  // namespace quarzel::db::fb

namespace quarzel::db {

bool IsLostConnection(const std::exception& e) noexcept {
    auto* ib = dynamic_cast<const EIBInterBaseError*>(&e);
    return ib && ib->ConnectionLost();
}

}  // namespace quarzel::db
