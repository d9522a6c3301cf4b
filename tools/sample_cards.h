// Realistic address cards for the file generator and the benchmarks: a few hundred surnames (some
// with accents), first names, streets, cities with their states, zip codes, formatted telephone
// numbers, sometimes a secretary and a short note. The same seed gives the same cards. It only fills
// records; it never touches a file.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/address_record.h"

class SampleCards {
 public:
  explicit SampleCards(uint32_t seed = 1987);
  void fill(AddressRecord& card);
  // The surnames used, in code page 437.
  const std::vector<std::string>& surnames() const { return surnames_; }

 private:
  const std::string& pick(const std::vector<std::string>& from);
  int number(int low, int high);
  std::string phone();

  std::mt19937 random_;
  std::vector<std::string> surnames_, first_names_, streets_, street_kinds_, notes_;
  std::vector<std::pair<std::string, std::string>> cities_;
};
