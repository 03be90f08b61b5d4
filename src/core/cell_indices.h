#pragma once
// The string index of every cell of a sheet, in the order the cells were
// written, kept until the workbook is saved: 16 bits a cell while the indices
// fit (a table of fewer than 65,536 distinct texts), 32 bits from the block
// where they no longer do. Fixed blocks: memory grows one block at a time and
// nothing is ever copied whole.

#include <QtGlobal>

#include <memory>
#include <vector>

namespace orvantis {

class CellIndices {
    struct Block {
        std::unique_ptr<quint16[]> narrow;  // one of the two
        std::unique_ptr<quint32[]> wide;
        size_t count = 0;
    };

public:
    static constexpr size_t BLOCK = size_t(1) << 16;  // cells per block

    void push_back(quint32 index)
    {
        if (_blocks.empty() || _blocks.back().count == BLOCK || (_blocks.back().narrow && index > 0xFFFF))
            make_room(index);
        Block &block = _blocks.back();
        if (block.narrow)
            block.narrow[block.count++] = quint16(index);
        else
            block.wide[block.count++] = index;
        ++_size;
    }
    size_t size() const { return _size; }

    // The indices in order, one at a time.
    class Reader {
    public:
        explicit Reader(const CellIndices &cells) : _block(cells._blocks.data()) {}
        quint32 next()
        {
            if (_at == _block->count) {
                ++_block;
                _at = 0;
            }
            return _block->narrow ? _block->narrow[_at++] : _block->wide[_at++];
        }

    private:
        const Block *_block;
        size_t _at = 0;
    };

private:
    // A new block when the last one is full; 32-bit entries for the last
    // one from the first index that needs them.
    void make_room(quint32 index);

    std::vector<Block> _blocks;
    size_t _size = 0;
};

}  // namespace orvantis
