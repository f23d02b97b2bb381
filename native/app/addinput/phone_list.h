#pragma once
// The add-input page's list of phone cameras: per phone input a card with the QR code of the link
// its phone opens, the link with a copy button, the phone's state and the operator's three steps.
//
//   phoneLink (service, code)           main link + "/p/" + code; "" while the service has no link
//   otherNetworks (service, code)       "Other networks of this PC:" with the 2nd..4th links; "" with one
//   phoneCardState (service, input)     the card's status text and dot (live / opened / waiting)
//   phoneListSection (app, codes, width)  the "phoneList" section; keeps the service wanted while drawn;
//                                       the links' QR codes come from `codes` (the page keeps 16 (+1))
#include <cstdint>
#include <string>

#include "app/session/app_state.h"
#include "app/services/qr/qr.h"

namespace tavonel::addinput {

std::string phoneLink(const PhoneServiceState& service, const std::string& code);
std::string otherNetworks(const PhoneServiceState& service, const std::string& code);

struct PhoneCardState {
  std::string text;
  uint32_t dot = 0;  // rgb of the status dot
};
PhoneCardState phoneCardState(const PhoneServiceState& service, const Input& input, bool pageLive);

void phoneListSection(AppState& app, QrCodes& codes, float width);

}  // namespace tavonel::addinput
