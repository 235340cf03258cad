#pragma once
// The receive addresses with their QR codes.

#include "app/src/commands/command_result.hpp"
#include "app/src/commands/page_records.hpp"
#include "app/src/main/app_state.hpp"

namespace app {

CommandResult<AddressView> receive_address(AppState& app);
CommandResult<AddressView> receive_shielded_address(AppState& app);
CommandResult<AddressView> receive_new_address_body(AppState& app);
CommandResult<AddressView> receive_new_shielded_address_body(AppState& app);

}  // namespace app
