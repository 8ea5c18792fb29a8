import { describe, expect, it } from "vitest";
import { classifyLink, findUrls, isOnlyUrls, singleUrl, titleSearchText } from "./links";

describe("findUrls", () => {
  it("finds each address once, without the punctuation around it", () => {
    const text = "See (https://a.org/x), and again https://a.org/x. Also HTTP://B.org!";
    expect(findUrls(text)).toEqual(["https://a.org/x", "HTTP://B.org"]);
  });

  it("keeps one closing parenthesis of an address that has its own", () => {
    expect(findUrls("(see https://en.wikipedia.org/wiki/Foo_(bar))")).toEqual([
      "https://en.wikipedia.org/wiki/Foo_(bar)",
    ]);
    expect(findUrls("read https://en.wikipedia.org/wiki/Foo_(bar)).")).toEqual([
      "https://en.wikipedia.org/wiki/Foo_(bar)",
    ]);
  });

  it("stops at blanks, angle brackets, quotes and backticks", () => {
    expect(
      findUrls(`<https://a.org/1> "https://a.org/2" 'https://a.org/3' \`https://a.org/4\``),
    ).toEqual(["https://a.org/1", "https://a.org/2", "https://a.org/3", "https://a.org/4"]);
  });

  it("reads a long run of address characters in one pass", () => {
    // A backtracking pattern would not finish this within the test's time-out.
    expect(findUrls(`https://${"a".repeat(200_000)}${".".repeat(100_000)}`)[0]).toHaveLength(
      200_008,
    );
  });
});

describe("pasted text", () => {
  it.each([
    ["https://a.org\nhttps://b.org", true],
    ["  https://a.org,  ", true],
    ["https://a.org word", false],
    ["   \n ", false],
    ["", false],
  ])("isOnlyUrls(%j) is %s", (text, only) => {
    expect(isOnlyUrls(text)).toBe(only);
  });

  it.each([
    ["  https://a.org/x  ", "https://a.org/x"],
    ["HTTPS://a.org.", "HTTPS://a.org"],
    ["go https://a.org", undefined],
    ["https://a.org https://b.org", undefined],
    ["xhttps://a.org", undefined],
  ])("singleUrl(%j) is %j", (text, url) => {
    expect(singleUrl(text)).toBe(url);
  });

  it.each([
    ["Night reading", "Night reading"],
    ["  Night reading ", "Night reading"],
    ["x", undefined],
    ["Night\nreading", undefined],
    ["**Night reading**", undefined],
    ["# Night reading", undefined],
    ["Read https://a.org", undefined],
    ["y".repeat(81), undefined],
    ["😀".repeat(80), "😀".repeat(80)],
  ])("titleSearchText(%j) is %j", (text, title) => {
    expect(titleSearchText(text)).toBe(title);
  });
});

describe("classifyLink", () => {
  it.each([
    [
      "https://www.youtube.com/watch?v=abc123",
      { type: "video", domain: "youtube.com", youtubeId: "abc123" },
    ],
    [
      "https://m.youtube.com/watch?v=abc123&t=5",
      { type: "video", domain: "youtube.com", youtubeId: "abc123" },
    ],
    [
      "https://music.youtube.com/watch?v=zz",
      { type: "video", domain: "music.youtube.com", youtubeId: "zz" },
    ],
    ["https://youtu.be/abc123", { type: "video", domain: "youtu.be", youtubeId: "abc123" }],
    [
      "https://www.youtube.com/shorts/sh1/x",
      { type: "video", domain: "youtube.com", youtubeId: "sh1" },
    ],
    ["https://youtube.com/embed/em1", { type: "video", domain: "youtube.com", youtubeId: "em1" }],
    ["https://youtube.com/live/li1", { type: "video", domain: "youtube.com", youtubeId: "li1" }],
    ["https://youtube.com/v/vv1", { type: "video", domain: "youtube.com", youtubeId: "vv1" }],
    [
      "https://www.youtube.com/playlist?list=PL1",
      { type: "playlist", domain: "youtube.com", playlistId: "PL1" },
    ],
    ["https://www.youtube.com/playlist?list=", { type: "unknown", domain: "youtube.com" }],
    ["https://www.youtube.com/@channel", { type: "unknown", domain: "youtube.com" }],
    ["https://youtu.be/", { type: "unknown", domain: "youtu.be" }],
    ["https://notyoutube.com/watch?v=abc", { type: "article", domain: "notyoutube.com" }],
    [
      "https://youtube.com.evil.org/watch?v=abc",
      { type: "article", domain: "youtube.com.evil.org" },
    ],
    ["https://vimeo.com/12345", { type: "video", domain: "vimeo.com" }],
    ["https://player.vimeo.com/video/1", { type: "article", domain: "player.vimeo.com" }],
    [
      "https://www.imdb.com/title/tt1234567/",
      { type: "film", domain: "imdb.com", lookupId: "tt1234567" },
    ],
    [
      "https://m.imdb.com/title/tt123456789",
      { type: "film", domain: "imdb.com", lookupId: "tt123456789" },
    ],
    ["https://www.imdb.com/title/tt12345/", { type: "article", domain: "imdb.com" }],
    ["https://www.imdb.com/name/nm0000001/", { type: "article", domain: "imdb.com" }],
    ["https://notimdb.com/title/tt1234567/", { type: "article", domain: "notimdb.com" }],
    [
      "https://trakt.tv/movies/a-quiet-film-2020",
      { type: "film", domain: "trakt.tv", lookupId: "a-quiet-film-2020" },
    ],
    [
      "https://trakt.tv/shows/some-show/seasons/1",
      { type: "series", domain: "trakt.tv", lookupId: "some-show" },
    ],
    ["https://trakt.tv/users/me", { type: "article", domain: "trakt.tv" }],
    [
      "https://www.themoviedb.org/tv/4242-some-show",
      { type: "series", domain: "themoviedb.org", lookupId: "tmdb:4242" },
    ],
    [
      "https://www.themoviedb.org/movie/99",
      { type: "film", domain: "themoviedb.org", lookupId: "tmdb:99" },
    ],
    ["https://www.themoviedb.org/movie/99x", { type: "article", domain: "themoviedb.org" }],
    [
      "https://letterboxd.com/film/a-quiet-film/",
      { type: "film", domain: "letterboxd.com", titleHint: "A Quiet Film" },
    ],
    [
      "https://letterboxd.com/someone/film/a-quiet-film/",
      { type: "film", domain: "letterboxd.com", titleHint: "A Quiet Film" },
    ],
    ["https://letterboxd.com/someone/list/x/", { type: "article", domain: "letterboxd.com" }],
    ["https://boxd.it/abc", { type: "film", domain: "boxd.it" }],
    ["https://boxd.it/", { type: "article", domain: "boxd.it" }],
    [
      "https://www.goodreads.com/book/show/1234.Some_Title",
      { type: "book", domain: "goodreads.com", titleHint: "Some Title" },
    ],
    [
      "https://www.goodreads.com/book/show/1234-some-title?from=x",
      { type: "book", domain: "goodreads.com", titleHint: "Some Title" },
    ],
    ["https://www.goodreads.com/en/book/show/1234", { type: "book", domain: "goodreads.com" }],
    ["https://www.goodreads.com/pt-BR/book/show/1234", { type: "book", domain: "goodreads.com" }],
    ["https://www.goodreads.com/book/show/12.%E0%A4%A", { type: "book", domain: "goodreads.com" }],
    ["https://www.goodreads.com/author/show/1", { type: "article", domain: "goodreads.com" }],
    [
      "https://www.amazon.co.uk/gp/product/123456789x",
      { type: "book", domain: "amazon.co.uk", isbn: "123456789X" },
    ],
    [
      "https://www.amazon.com/Some-Book/dp/0123456789/ref=x",
      { type: "book", domain: "amazon.com", isbn: "0123456789" },
    ],
    ["https://amazon.de/dp/0123456789", { type: "book", domain: "amazon.de", isbn: "0123456789" }],
    ["https://www.amazon.com/dp/B0123", { type: "article", domain: "amazon.com" }],
    ["https://notamazon.com/dp/0123456789", { type: "article", domain: "notamazon.com" }],
    [
      "https://openlibrary.org/isbn/978-0-12-345678-9",
      { type: "book", domain: "openlibrary.org", isbn: "9780123456789" },
    ],
    [
      "https://openlibrary.org/isbn/012345678x.json",
      { type: "book", domain: "openlibrary.org", isbn: "012345678X" },
    ],
    ["https://openlibrary.org/isbn/012345678", { type: "article", domain: "openlibrary.org" }],
    ["https://openlibrary.org/works/OL1W", { type: "article", domain: "openlibrary.org" }],
    ["https://example.org/post", { type: "article", domain: "example.org" }],
    ["not an address", { type: "unknown", domain: "not an address" }],
  ])("classifyLink(%j)", (address, classification) => {
    expect(classifyLink(address)).toEqual(classification);
  });
});
