#include "coders/MessageCoders.h"

#include "coders/IdMessageCoder.h"

void RegisterMessageCoders() {
  // The kinds go here, in this order, as they are built: decoders "MIME" then
  // "UUE", encoders "MIME", "UUE" then "XXE". The order decides which decoder
  // kind is asked first about a body line.
}
