// vCard 2.1, 3.0 and 4.0 as phones and mail programs write them: folded lines, quoted-printable
// values with soft line breaks and a CHARSET, escaped commas and semicolons, grouped properties
// ("item1.TEL"), TYPE parameters in any case and in the bare 2.1 form, several cards per file.
// It never keeps a large value it has no use for (a photo) in memory.
#pragma once
#include <memory>

#include "exchange/contact_reader.h"

namespace exchange {

std::unique_ptr<ContactReader> vcard_reader(InputLines& lines);

}  // namespace exchange
