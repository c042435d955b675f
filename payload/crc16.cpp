/*
 * Fills the CRC lookup tables; the slices are derived from the byte table, so that one must be
 * filled first.
 */
#include "payload/crc16.h"

void crc16_fill_table(std::uint16_t* table) {
    for (unsigned i = 0; i < 256; ++i) table[i] = crc16_table_entry(i);
}

void crc16_fill_slices(const std::uint16_t* table, std::uint16_t* slices) {
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t previous = table[i];
        for (int k = 0; k < crc16_slices; ++k) {
            // Folds in one more zero byte: for i = 1, 0xC0C1 becomes 0xC0 ^ table[0xC1].
            previous = std::uint16_t((previous >> 8) ^ table[previous & 0xFF]);
            slices[k * 256 + i] = previous;
        }
    }
}
