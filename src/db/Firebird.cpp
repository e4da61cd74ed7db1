#include "db/Firebird.h"

#include <ibase.h>

#include "platform/Text.h"

namespace quarzel::db::fb {

Firebird::IMaster* Master() {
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
    return (const_cast<Firebird::CheckStatusWrapper&>(wrapper_).getState() & Firebird::IStatus::STATE_ERRORS) != 0;
}

void Status::Check() {
    if (Failed()) Raise(wrapper_);
}

void Raise(Firebird::CheckStatusWrapper& status) {
    char text[2048];
    Util()->formatStatus(text, sizeof text, &status);
    const ISC_STATUS* errors = reinterpret_cast<const ISC_STATUS*>(status.getErrors());
    char sqlState[6] = {};
    fb_sqlstate(sqlState, errors);
    int sqlCode = isc_sqlcode(errors);
    std::intptr_t gds = errors[0] == isc_arg_gds ? errors[1] : 0;
    std::string message(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    status.init();
    throw EIBInterBaseError(message, sqlCode, gds, sqlState);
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
    return 0;
}

}  // namespace quarzel::db::fb
