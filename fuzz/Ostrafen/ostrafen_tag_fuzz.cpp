// Hostile file endings through the encoder's tag readers: nothing is read outside the bytes
// given, and whatever items are taken render to an APE tag that reads back with the same keys
// and values.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "controls/Ostrafen/tags/ape_tag.h"

using namespace pl::ostrafen::tags;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TagItemList list;
    if (size > 0) list.setCodePages(data[0] % 2 ? 1251 : 1252, 850);
    (void)list.readApeTag(data, size);
    (void)list.readId3v1Tag(data, size);
    if (list.items().size() > TagItemList::kMaxItems) std::abort();
    const std::vector<uint8_t> tag = list.render();
    if (list.items().empty()) {
        if (!tag.empty()) std::abort();
        return 0;
    }
    TagItemList back;
    if (back.readApeTag(tag.data(), tag.size()) != ApeTagStatus::Ok) std::abort();
    if (back.items().size() != list.items().size()) std::abort();
    for (const TagItem& item : list.items()) {
        const TagItem* again = back.find(item.key);
        if (!again || again->flags != item.flags) std::abort();
        // A value ending in a zero byte loses that byte when read again, as any reader does.
        std::string value = item.value;
        if (!value.empty() && value.back() == '\0') value.pop_back();
        if (again->value != value) std::abort();
    }
    return 0;
}
