#include "payload/settings.h"

const unsigned char settings_tag[settings_tag_bytes] = {0x7f, 'S', 'F', 'X', 'K', 'I', 'T', '-',
                                                        'S',  'E', 'T', 'T', 'I', 'N', 'G', '2'};
