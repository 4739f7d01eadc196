/*
 * Reads the updater settings from the endpoint and public key fixed at build time.
 */
#include "update/release.h"

namespace pemola::update {

std::expected<UpdaterSettings, std::string> configured_updater_settings()
{
    return read_updater_settings({ PEMOLA_UPDATE_ENDPOINT }, PEMOLA_UPDATE_PUBKEY);
}

} // namespace pemola::update
