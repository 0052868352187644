// plugin_file.cpp — a plug-in file is checked whole before it is loaded.
#include "plugin_file.h"

#include <elf.h>
#include <link.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "session.h"

namespace plughost {

namespace {

using Header = ElfW(Ehdr);
using ProgramHeader = ElfW(Phdr);
using SectionHeader = ElfW(Shdr);

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kNativeData = ELFDATA2LSB;
#else
constexpr unsigned char kNativeData = ELFDATA2MSB;
#endif
constexpr unsigned char kNativeClass = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;

// The end of `count` records of `size` bytes from `offset`, saturating
// instead of wrapping (a damaged header may hold any numbers).
uint64_t EndOf(uint64_t offset, uint64_t count, uint64_t size) {
  const uint64_t most = UINT64_MAX;
  if (size != 0 && count > (most - offset) / size) return most;
  return offset + count * size;
}

// Reads `count` records of type T at `offset`; empty when they are not all
// within the file.
template <typename T>
std::vector<T> ReadTable(std::ifstream &file, uint64_t fileSize, uint64_t offset, uint64_t count) {
  if (EndOf(offset, count, sizeof(T)) > fileSize) return {};
  std::vector<T> table(count);
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(reinterpret_cast<char *>(table.data()), static_cast<std::streamsize>(count * sizeof(T)));
  if (!file) return {};
  return table;
}

// The last byte any header of the file reaches (header tables included).
uint64_t BytesDescribed(std::ifstream &file, uint64_t fileSize, const Header &header) {
  uint64_t needed = sizeof(Header);
  if (header.e_phnum > 0) {
    needed = std::max(needed, EndOf(header.e_phoff, header.e_phnum, header.e_phentsize));
    if (header.e_phentsize == sizeof(ProgramHeader))
      for (const auto &segment : ReadTable<ProgramHeader>(file, fileSize, header.e_phoff, header.e_phnum))
        needed = std::max(needed, EndOf(segment.p_offset, 1, segment.p_filesz));
  }
  if (header.e_shoff != 0 && header.e_shnum > 0) {
    needed = std::max(needed, EndOf(header.e_shoff, header.e_shnum, header.e_shentsize));
    if (header.e_shentsize == sizeof(SectionHeader))
      for (const auto &section : ReadTable<SectionHeader>(file, fileSize, header.e_shoff, header.e_shnum))
        if (section.sh_type != SHT_NOBITS) needed = std::max(needed, EndOf(section.sh_offset, 1, section.sh_size));
  }
  return needed;
}

}  // namespace

std::string PluginLoadPath(const std::string &path) {
  if (path.empty() || path.find('/') != std::string::npos) return path;
  return "./" + path;
}

void CheckWholePluginFile(const std::string &path) {
  // Only a regular file: opening a FIFO would wait for a writer for ever.
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return;  // the loader says why it cannot open it
  if (!S_ISREG(info.st_mode)) throw Failure("refusing plug-in " + path + ": not a regular file");
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return;  // the loader says why it cannot open it
  const uint64_t fileSize = static_cast<uint64_t>(file.tellg());
  file.seekg(0);
  unsigned char ident[EI_NIDENT] = {};
  file.read(reinterpret_cast<char *>(ident), EI_NIDENT);
  if (std::memcmp(ident, ELFMAG, SELFMAG) != 0) return;
  if (ident[EI_CLASS] != kNativeClass || ident[EI_DATA] != kNativeData) return;
  const std::vector<Header> header = ReadTable<Header>(file, fileSize, 0, 1);
  const uint64_t needed = header.empty() ? sizeof(Header) : BytesDescribed(file, fileSize, header[0]);
  if (needed > fileSize)
    throw Failure("refusing plug-in " + path + ": the file is not whole (" + std::to_string(fileSize) +
                  " bytes, its headers describe " + std::to_string(needed) + "): cut short or damaged?");
}

}  // namespace plughost
