/*
 * Orders QUuids field by field with a three-way compare.
 */
#include "utils/uuid_identifiable_object.h"

namespace movena::utils {

namespace {
template <typename T>
int compare_field(T a, T b) noexcept {
  // Needs only `<` on the field type, giving -1, 1 or 0.
  return a < b ? -1 : (b < a ? 1 : 0);
}
} // namespace

int compare_uuids(const QUuid &a, const QUuid &b) noexcept {
  if (int c = compare_field(a.data1, b.data1))
    return c;
  if (int c = compare_field(a.data2, b.data2))
    return c;
  if (int c = compare_field(a.data3, b.data3))
    return c;
  // The data4 bytes are compared in index order, and the first one that differs decides.
  for (std::size_t i = 0; i < sizeof(a.data4); ++i)
    if (int c = compare_field(a.data4[i], b.data4[i]))
      return c;
  return 0;
}

} // namespace movena::utils
