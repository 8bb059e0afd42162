// Seeded notes of benchmark shape: prose with stored line breaks, mixed sizes.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "testkit/notes_builder.h"

using BenchRandom = std::mt19937_64;

// Prose of about length bytes (at most 65535): words, blanks (two after a full
// stop), stored line breaks every few sentences, now and then a word too long
// for a line and an indented paragraph. One letter in eightBitEvery is an
// 8-bit one (0xE9).
std::string Prose(BenchRandom& random, std::size_t length, std::size_t eightBitEvery = 200);

// A note of mixed size: mostly short and medium texts, some long, a few near the
// largest; one in ten has extra blocks.
NoteFixture MixedNote(BenchRandom& random, std::size_t number);
// The same with one letter in eightBitEvery an 8-bit one.
NoteFixture MixedNote(BenchRandom& random, std::size_t number, std::size_t eightBitEvery);

// count mixed notes (MixedNote) numbered from 1, texts cut to at most
// longestText bytes: an archive of benchmark shape, smaller.
std::vector<NoteFixture> MixedNotes(BenchRandom& random, std::size_t count, std::size_t longestText);

// A note with a short title and a text of 5 to 60 bytes.
NoteFixture ShortNote(BenchRandom& random, std::size_t number);
