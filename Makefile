# Two commands do everything on a fresh Debian 12 machine:
#   make run   - install what is missing, build, start Pellory on the default data folder
#   make test  - install what is missing, build, run every test layer, print "N passed, N failed"

SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc)
BUILD_TYPE ?= RelWithDebInfo

# Debian packages the build, the tests and the application need (Ghostscript and ffmpeg
# remake the import test files: tests/fixtures/make-imports.sh; pdftotext is the PDF bench's
# floor, and stress-ng keeps the cores busy in the test of a PDF measured on a busy machine).
APT_PACKAGES := build-essential cmake pkg-config clang-format \
	libgtk-3-dev libwebkit2gtk-4.1-dev libasio-dev libcurl4-openssl-dev nlohmann-json3-dev \
	libsodium-dev libbrotli-dev libgtest-dev libgmock-dev libayatana-appindicator3-dev \
	xvfb xauth dbus-daemon x11-utils xdotool xclip imagemagick chromium openbox \
	ghostscript ffmpeg ccache poppler-utils stress-ng ninja-build

# When each step of `make test` starts and ends, for the layer times printed at its end.
LAYER_TIMES := $(BUILD)/test-results/layer-times.tsv
clock := bash tests/layer-clock.sh $(LAYER_TIMES)

# A new build folder is made for Ninja (when installed: the set-up installs it), which compiles
# any target's objects as soon as their own inputs are ready, where Make's generator waits for
# each library before the objects of the targets that link it, so both cores of a two-core
# machine stay busy. A folder made before keeps its generator, since CMake refuses to change it.
configure = cmake -S . -B $(1) $(if $(wildcard $(1)/CMakeCache.txt),,$(if $(shell command -v ninja),-G Ninja))

.PHONY: run test bench screenshots setup apt npm ui app host host-sanitized check clean clock-reset

run: setup ui app
	./$(BUILD)/pellory

test: clock-reset setup check ui host host-sanitized
	@bash tests/run-all.sh $(BUILD) $(BUILD)-asan

clock-reset:
	@$(clock) reset

setup: apt npm

apt:
	@$(clock) start "apt and npm"
	@missing=$$(for p in $(APT_PACKAGES); do dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "ok installed" || echo $$p; done); \
	command -v node >/dev/null || missing="$$missing nodejs"; \
	command -v npm >/dev/null || missing="$$missing npm"; \
	if [ -n "$$missing" ]; then \
	  echo "Installing Debian packages:" $$missing; \
	  if [ "$$(id -u)" -ne 0 ]; then SUDO=sudo; fi; \
	  $$SUDO apt-get update -q && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -q $$missing; \
	fi
	@$(clock) end "apt and npm"

npm: node_modules/.package-lock.json

node_modules/.package-lock.json: package.json package-lock.json
	@$(clock) start "apt and npm"
	npm ci --no-audit --no-fund
	@touch $@
	@$(clock) end "apt and npm"

ui: npm
	@$(clock) start "front-end build"
	npm run build
	@$(clock) end "front-end build"

# The application alone (make run), and everything with the tests (make test).
app: ui
	$(call configure,$(BUILD)) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build $(BUILD) -j$(JOBS) --target pellory

host: ui
	@$(clock) start "host build"
	$(call configure,$(BUILD)) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build $(BUILD) -j$(JOBS)
	@$(clock) end "host build"

# The host's unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer: only
# the test programs that need no display are built, in a folder of their own.
SANITIZED_TESTS := host_tests shell_tests plugin_tests pellory_data_folder_tests agent_tests capture_tests \
  measuring_tests \
  paced_stream_tests media_server_tests script_text_tests
host-sanitized: ui
	@$(clock) start "sanitized host build"
	$(call configure,$(BUILD)-asan) -DCMAKE_BUILD_TYPE=Debug -DPELLORY_SANITIZE=ON
	cmake --build $(BUILD)-asan -j$(JOBS) --target $(SANITIZED_TESTS)
	@$(clock) end "sanitized host build"

# Benchmarks print figures; nothing here passes or fails on a time. The list of benches is
# bench/run-all.mjs's; it ends with "N benches ran, M failed" (`make test` runs each once, quick).
bench: setup ui host
	JOBS=$(JOBS) node bench/run-all.mjs --build=$(BUILD)

# The README's pictures (docs/*.png), made from the built application on a data folder the
# script seeds, under a virtual screen with a window manager.
screenshots: setup app
	tests/with-display.sh node docs/screenshots/run.mjs

# Formatting, type and import checks: warnings are errors.
check: npm
	@$(clock) start "checks"
	npx prettier --check .
	npx tsc -p tsconfig.json --noEmit
	npx eslint --max-warnings 0 ui/src
	node tools/check-host-includes.mjs
	node tools/check-command-table.mjs
	@files=$$(git ls-files 'src/*.cpp' 'src/*.hpp' 'src/*.h' 'tests/host/*.cpp' 'tests/host/*.hpp'); \
	if [ -n "$$files" ]; then clang-format --dry-run --Werror $$files; fi
	@$(clock) end "checks"

clean:
	rm -rf $(BUILD) $(BUILD)-asan dist
