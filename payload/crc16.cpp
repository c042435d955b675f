#include "payload/crc16.h"

void crc16_fill_table(std::uint16_t* table) {
    for (unsigned i = 0; i < 256; ++i) table[i] = crc16_table_entry(i);
}
