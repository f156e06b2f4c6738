# Front door of the build: CMake + Ninja into build/ (and build-check/ for the sanitizer build).
# A bare `make` builds the programs.
.DEFAULT_GOAL := all
BUILD       ?= build
CHECK_BUILD ?= build-check
FUZZ_BUILD  ?= build-fuzz
JOBS        ?= $(shell nproc)
FUZZ_SECONDS ?= 10
PREFIX      ?= /usr/local
# The kit's programs that make install copies; the tour and the pattern run from the build.
INSTALL_PROGRAMS ?= kvunpack kvinstall kvkit kvdosdir

.PHONY: all setup test check demo demo-unattended demo-images bench fuzz install clean format

# What the build needs, installed on a Debian machine when missing (a message elsewhere).
setup:
	@bash tools/setup-debian </dev/null

# Configuring every time is cheap and picks up new module folders.
all: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Sanitizer build (ASan + UBSan) with every test, then a short run of every fuzz target.
check: setup
	CC=clang CXX=clang++ cmake -S . -B $(CHECK_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON >/dev/null
	cmake --build $(CHECK_BUILD) -j $(JOBS)
	cd $(CHECK_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	    ctest --output-on-failure -j $(JOBS)
	$(MAKE) fuzz FUZZ_SECONDS=$(FUZZ_SECONDS)

# Every libFuzzer target runs for FUZZ_SECONDS on its seed corpus.
fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_FUZZ=ON >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	bash fuzz/run-all $(FUZZ_BUILD)/fuzz $(FUZZ_SECONDS)

# The installer on the demo kit in a fresh DOS tree under build/demo: on a terminal the
# interactive installation, else (and always with demo-unattended) the unattended one.
demo: all
	bash kit/demo

demo-unattended: all
	bash kit/demo --unattended

# The same on the kit's floppy images: drive A:'s disks are disk1.img, disk2.img, disk3.img.
demo-images: all
	bash kit/demo --images

bench:
	@bash tools/setup-debian --bench </dev/null
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_BENCH=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	bash bench/run-all $(BUILD)

# Each program that was built, with its manual page, under $(DESTDIR)$(PREFIX), and the page of
# the machine description they read.
install: all
	install -d $(DESTDIR)$(PREFIX)/bin $(DESTDIR)$(PREFIX)/share/man/man1 $(DESTDIR)$(PREFIX)/share/man/man5
	install -m 644 man/kvdos-machine.5 $(DESTDIR)$(PREFIX)/share/man/man5/kvdos-machine.5
	@for p in $(INSTALL_PROGRAMS); do \
	    if [ -x $(BUILD)/bin/$$p ]; then \
	        echo "install $$p"; \
	        install -m 755 $(BUILD)/bin/$$p $(DESTDIR)$(PREFIX)/bin/$$p || exit 1; \
	        if [ -f man/$$p.1 ]; then install -m 644 man/$$p.1 $(DESTDIR)$(PREFIX)/share/man/man1/$$p.1 || exit 1; fi; \
	    fi; \
	done

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(CHECK_BUILD) $(FUZZ_BUILD)
