#pragma once
// The receive addresses with their QR codes.

#include "app/src/display/page_records.hpp"
#include "app/src/state/app_state.hpp"
#include "app/src/state/command_result.hpp"

namespace app {

CommandResult<AddressView> receive_address(AppState& app);
CommandResult<AddressView> receive_shielded_address(AppState& app);
CommandResult<AddressView> receive_new_address_body(AppState& app);
CommandResult<AddressView> receive_new_shielded_address_body(AppState& app);

}  // namespace app
