/*
 * Walks a protobuf message by reflection and repairs its text fields in place, going down into
 * nested messages. ListFields yields only fields that are set, so unset ones stay unset, and
 * fields of type bytes are left as they are.
 */
#include "server/wire_safe.h"

#include <string>
#include <vector>

#include "common/utf8.h"

namespace sorrelby::server {

using google::protobuf::FieldDescriptor;

void MakeWireSafe(google::protobuf::Message& msg) {
  const google::protobuf::Reflection* refl = msg.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  refl->ListFields(msg, &fields);
  for (const FieldDescriptor* f : fields) {
    if (f->type() == FieldDescriptor::TYPE_STRING) {
      if (f->is_repeated()) {
        for (int i = 0; i < refl->FieldSize(msg, f); ++i) {
          // The returned reference may point into scratch, so scratch has to live as long as s.
          std::string scratch;
          const std::string& s = refl->GetRepeatedStringReference(msg, f, i, &scratch);
          if (!IsValidUtf8(s)) refl->SetRepeatedString(&msg, f, i, ValidUtf8(s));
        }
      } else {
        std::string scratch;
        const std::string& s = refl->GetStringReference(msg, f, &scratch);
        if (!IsValidUtf8(s)) refl->SetString(&msg, f, ValidUtf8(s));
      }
    } else if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      if (f->is_repeated()) {
        for (int i = 0; i < refl->FieldSize(msg, f); ++i) {
          MakeWireSafe(*refl->MutableRepeatedMessage(&msg, f, i));
        }
      } else {
        // The field is known to be set, so MutableMessage does not create an empty submessage
        // here.
        MakeWireSafe(*refl->MutableMessage(&msg, f));
      }
    }
  }
}

}  // namespace sorrelby::server
