/*
 * Finds a message's translation in the user database and fills in its values, with the caller's
 * default text as the fallback. LeggiLingue reads the user's two language codes, at construction
 * when a connection is given or at the first TestoMessaggio when an opener is. TestoMessaggio then
 * asks LINGUECOMPONENT for both languages at once and takes the first row. The const methods
 * change mutable members, so a userDatabase_ set to null switches later calls to the default
 * texts.
 */
#include "warehouse/core/TestiMessaggi.h"

#include <cstdio>

#include "db/Query.h"
#include "platform/Text.h"
#include "users/KvrDBUtility.h"

namespace quarzel::warehouse {

std::string FormattaMessaggio(const std::string& testo, const std::vector<std::string>& valori) {
    return text::Formatta(testo, valori);
}

TTestiMessaggi::TTestiMessaggi(db::Connection* userDatabase, int utente)
    : userDatabase_(userDatabase), utente_(utente) {
    LeggiLingue();
}

TTestiMessaggi::TTestiMessaggi(ApriDatabaseUtenti apri, int utente) : apri_(std::move(apri)), utente_(utente) {}

void TTestiMessaggi::LeggiLingue() const {
    // The connection is tested only here; once the pointer is null, TestoMessaggio returns the
    // default text without trying again.
    if (!userDatabase_ || !userDatabase_->Connected()) {
        userDatabase_ = nullptr;
        return;
    }
    auto t = users::CreaTransazione(*userDatabase_, {8, 15, 17});
    db::Query q(*t, "SELECT * FROM UTENTI WHERE CODICE=:CODICE");
    q.SetInteger("CODICE", utente_).Open();
    if (!q.Eof()) {
        if (q.HasField("LINGUA1")) lingua1_ = q.FieldByName("LINGUA1").AsInteger();
        if (q.HasField("LINGUA2")) lingua2_ = q.FieldByName("LINGUA2").AsInteger();
    }
    q.Close();
    t->Rollback();
}

std::string TTestiMessaggi::TestoMessaggio(int situazione, int numero, const std::vector<std::string>& valori,
                                           const std::string& predefinito) const {
    if (apri_) {
        // The opener is taken out of apri_ before it runs, so it runs once even if it throws or
        // returns null.
        auto apri = std::move(apri_);
        apri_ = nullptr;
        propria_ = apri();
        userDatabase_ = propria_.get();
        LeggiLingue();
    }
    if (!userDatabase_) return predefinito;
    char nome[16];
    // Pads to three digits: 7 gives #MSG007, 1234 gives #MSG1234.
    std::snprintf(nome, sizeof nome, "#MSG%3.3d", numero);
    auto t = users::CreaTransazione(*userDatabase_, {8, 15, 17});
    db::Query q(*t,
                "SELECT COMPONENTNAME, CODICELINGUA, TESTO FROM LINGUECOMPONENT\n"
                "WHERE CODICEPROGETTO=532 AND CODICESITUAZIONE=:SITUAZIONE AND COMPONENTNAME=:NOME\n"
                "AND ( CODICELINGUA=:PRIMA OR CODICELINGUA=:SECONDA )\n"
                "ORDER BY CASE WHEN CODICELINGUA = :PRIMA THEN 0 WHEN CODICELINGUA = :SECONDA THEN 1 ELSE 2 END");
    q.SetInteger("SITUAZIONE", situazione).SetString("NOME", nome).SetInteger("PRIMA", lingua1_).SetInteger("SECONDA", lingua2_);
    q.Open();
    std::string testo = q.Eof() ? std::string() : q.FieldByName("TESTO").AsString();
    q.Close();
    t->Rollback();
    return testo.empty() ? predefinito : FormattaMessaggio(testo, valori);
}

}  // namespace quarzel::warehouse
