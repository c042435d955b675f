#include "decode/decoder_buffers.h"

// Null until the extraction allocates the set (prepare_extraction in payload/extract.h).
DecoderBuffers decoder_buffers;
