/*
 * Supplies the neutral base hash, whose digest size is 0 and whose Update ignores its input.
 */
#include "hash/Hash.h"

namespace kestrale {

namespace {
const std::uint8_t NeutralKnownAnswer[32] = {};
}

const THashClassInfo THash::Class{{"THash", NeutralKnownAnswer, CreateInstance<THash, THash>}, 0};

void THash::Update(const void*, std::int64_t) {}

} // namespace kestrale
