// The page's first module, small so that it runs while the main script is still loading: it
// starts the main page's first reads, which the main page takes over.
import { pageReads } from "./app/earlyReads";

pageReads.startEarly(location.search);
