#pragma once

// The data-folder, file-writing and app-local commands, one function each, for the dispatcher.
// Every command takes the calling window's label and its decoded arguments and answers a
// Result whose error is the one text the page receives.
//
//   data_folder              data_folder::data_folder_status           main thread
//   choose_data_folder       data_folder::choose_data_folder           async (waits on the picker)
//   apply_data_folder_choice data_folder::apply_data_folder_choice     blocking pool
//   use_default_data_folder  data_folder::use_default_data_folder      main thread
//   reveal_in_data_folder    data_folder::reveal_in_data_folder        main thread
//   open_in_data_folder      data_folder::open_in_data_folder          main thread
//   write_data_text          storage::DataWriter::write_data_text      ordered per path
//   append_data_text         storage::DataWriter::append_data_text     ordered per path
//   write_data_bytes         storage::DataWriter::write_data_bytes     ordered per path
//   remove_data_path         storage::DataWriter::remove_data_path     ordered per path
//   remove_data_file         storage::DataWriter::remove_data_file     ordered per path
//   move_data_path           storage::DataWriter::move_data_path       ordered by `from`
//   read_app_local_file      pellory::read_app_local_file              main thread
//   write_app_local_file     pellory::write_app_local_file             main thread
//
// The setup step's data-folder restore is data_folder::restore; the bundle-move offer is
// mac_bundle::offer_move.

#include "data_folder/choose.hpp"
#include "data_folder/context.hpp"
#include "data_folder/move.hpp"
#include "data_folder/restore.hpp"
#include "data_folder/show.hpp"
#include "data_folder/status.hpp"
#include "lib/app_local.hpp"
#include "storage/data_writes.hpp"
#include "storage/ordered_writes.hpp"
