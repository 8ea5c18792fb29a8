#pragma once

namespace pellory::capture {

// What a capture sends back: the page's HTML, or the article our reader made of it.
enum class Reading { kPage, kArticle };

}  // namespace pellory::capture
