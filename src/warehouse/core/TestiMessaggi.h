#pragma once
// Refusal texts in the operator's language: LINGUECOMPONENT rows of project
// 532 named "#MSGnnn" for a situation, in the user's first language, else
// the second, else the caller's default text.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/Connection.h"

namespace quarzel::warehouse {

// Situations of the messages.
inline constexpr int kSituazioneIngresso = 10001;        // inbound check-in
inline constexpr int kSituazioneServiziColli = 10002;    // parcel services, booking, exit
inline constexpr int kSituazioneControllo = 10003;       // parcel and pallet control
inline constexpr int kSituazionePosizPallet = 10004;     // pallet positioning
inline constexpr int kSituazioneRiposizColli = 10005;    // parcel repositioning
inline constexpr int kSituazioneUscita = 10006;          // outbound

// "%s" in the text replaced by the values in order ("%%" is a percent sign;
// text::Formatta).
std::string FormattaMessaggio(const std::string& testo, const std::vector<std::string>& valori);

class TTestiMessaggi {
public:
    // The user's languages are read once from the user database; without a
    // user database every message is its default text.
    TTestiMessaggi(db::Connection* userDatabase, int utente);
    // The same with the user database opened by `apri` when the first
    // message is looked up (most answers need none); `apri` may return null.
    using ApriDatabaseUtenti = std::function<std::unique_ptr<db::Connection>()>;
    TTestiMessaggi(ApriDatabaseUtenti apri, int utente);

    // The translated text formatted with the values, or `predefinito` (already
    // holding the values) when there is no row or its text is empty.
    std::string TestoMessaggio(int situazione, int numero, const std::vector<std::string>& valori,
                               const std::string& predefinito) const;

private:
    void LeggiLingue() const;

    mutable ApriDatabaseUtenti apri_;
    mutable std::unique_ptr<db::Connection> propria_;
    mutable db::Connection* userDatabase_ = nullptr;
    int utente_;
    mutable int lingua1_ = 0;
    mutable int lingua2_ = 0;
};

}  // namespace quarzel::warehouse
