#include "app/managed.h"

namespace pemola::app {

namespace {

// Made once at start and never freed, like the App record.
update::Pending* registered_pending = nullptr;
Facilities* registered_facilities = nullptr;

} // namespace

void manage_facilities(Facilities facilities)
{
    registered_facilities = new Facilities(std::move(facilities));
    registered_pending = new update::Pending;
}

update::Pending& pending() { return *registered_pending; }
const Facilities& facilities() { return *registered_facilities; }

} // namespace pemola::app
