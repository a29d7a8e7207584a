#pragma once
// Looks at what the program gives back to the heap before it goes. While a
// FreedBytesWatch lives, each block its thread frees through a sized delete
// (the buffers of std::allocator, a class object's delete) is searched for a
// piece of any of its secrets; the blocks that hold one are counted. A
// string's inline buffer is searched with the object that holds it. Other
// threads' frees are not looked at, so a scripted server may keep copies.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

class FreedBytesWatch {
public:
  // Pieces of 4 bytes: a wipe that missed some of a secret's bytes counts too.
  explicit FreedBytesWatch(std::initializer_list<std::string_view> secrets);
  ~FreedBytesWatch();
  FreedBytesWatch(const FreedBytesWatch&) = delete;
  FreedBytesWatch& operator=(const FreedBytesWatch&) = delete;

  // Freed blocks so far that held a piece of a secret.
  int Sightings() const { return sightings_; }

  void Look(std::string_view block);

private:
  static constexpr std::size_t kPiece = 4;
  std::vector<std::string> secrets_;
  FreedBytesWatch* outer_;
  int sightings_ = 0;
};
