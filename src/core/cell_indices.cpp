/*
 * Gives push_back a last block with a free entry wide enough for the index.
 */
#include "core/cell_indices.h"

namespace orvantis {

void CellIndices::make_room(quint32 index)
{
    if (_blocks.empty() || _blocks.back().count == BLOCK) {
        _blocks.emplace_back();
        _blocks.back().narrow = std::make_unique_for_overwrite<quint16[]>(BLOCK);
    }
    Block &block = _blocks.back();
    if (block.narrow && index > 0xFFFF) {
        block.wide = std::make_unique_for_overwrite<quint32[]>(BLOCK);
        // Entries from count on are still uninitialised, so just the filled ones are copied.
        for (size_t i = 0; i < block.count; ++i)
            block.wide[i] = block.narrow[i];
        block.narrow.reset();
    }
}

}  // namespace orvantis
