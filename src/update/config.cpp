#include "update/pending.h"

namespace pemola::update {

UpdaterConfig updater_config()
{
    return UpdaterConfig {
        .endpoint = PEMOLA_UPDATE_ENDPOINT,
        .public_key = PEMOLA_UPDATE_PUBKEY,
        .install_mode = "passive",
    };
}

} // namespace pemola::update
