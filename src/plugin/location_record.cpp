/*
 * Holds the single process-wide location record, created on first use.
 */
#include "plugin/location_record.h"

namespace velmora {

LocationRecord& LocationRecord::shared() {
    static LocationRecord record;
    return record;
}

}  // namespace velmora
