// Writes the result folder of a small example run, as the project driver
// writes it, for the browser check of the result pages:
//   example_run <working directory>
// The project "<dir>/example data/demo run.vxp" gets its result folder
// "demo run.res/" with the result document, the frame-set and tree pages,
// the navigation file and the log. Prints the frame-set page's path.
//
// Navigation tree written (texts the browser check looks for):
//   MORVELON RESULTS (demo run.vxp)
//     Morvelon log file
//     Run of <time>                       level-1 folder
//       Settings                          level-1 leaf
//       Samples                           level-2 folder, no link
//         Sample 1: pop north             level-3 folder
//           Molecular diversity           level-3 leaf
//         Sample 2: pop south             level-3 folder
//           Molecular diversity           level-3 leaf
//           Tajima's test                 level-3 leaf
//         Summary tables                  level-2 leaf
//       Loci under selection              level-2 folder with a link
//         Outlier loci                    level-2 leaf
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>

#include "core/errors.h"
#include "core/html_out.h"
#include "core/public.h"
#include "core/settings.h"
#include "core/xml.h"
#include "project/pages.h"

namespace {

void section(settings& s, const char* text) {
  *s.ResultsStream << "\n" << text << "\n" << std::string(40, '-') << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: example_run <working directory>\n";
    return 2;
  }
  std::string work = argv[1];
  if (work.empty() || work.back() != '/') work += '/';
  const std::string dataDir = work + "example data/";
  const std::string project = dataDir + "demo run.vxp";
  if (!MY_CreateDirectory(my_string(dataDir.c_str()))) {
    std::cerr << "cannot create " << dataDir << "\n";
    return 1;
  }
  std::ofstream(project) << "[Profile]\n  Title=\"demo run\"\n";

  settings s;
  settings::input_file = project.c_str();
  my_string resultDir;
  if (!create_log_dir(work.c_str(), project.c_str(), resultDir)) {
    std::cerr << "cannot create the result folder of " << project << "\n";
    return 1;
  }
  E.init_log_file(resultDir + "Morvelon_log.txt", false);
  *_AOS_ << "Example run for the result browser" << std::endl;

  xmlOutput = false;
  s.ResultDir = resultDir;
  s.ResultsFile = resultDir + "demo run.htm";
  std::fstream doc(s.ResultsFile.str, std::ios::out | std::ios::trunc);
  s.ResultsStream = &doc;

  char stamp[81];
  const std::time_t now = std::time(nullptr);
  std::strftime(stamp, sizeof stamp, "%d/%m/%y at %H:%M:%S", std::localtime(&now));
  s.RunStamp = stamp;
  s.RunStamp.remove_blanks();
  TXmlTag::time = s.RunStamp;

  // The names of the pages, derived from the result document's.
  s.WorkDir = work.c_str();
  s.ResultsFileCopy = s.ResultsFile;
  my_string base(s.ResultsFile);
  base.remove(base.length - 4, 4);
  s.TreePageFile = base + "_tree.htm";
  s.TreeScriptFile = base + ".js";
  s.MainPageFile = base + "_main.htm";
  s.StyleSheetFile = s.WorkDir + "ftie4style.css";
  s.TreeMenuLibraryFile = s.WorkDir + "ftiens4.js";

  New_print_html_frames_output(s, false);
  {
    std::ofstream script(s.TreeScriptFile.str, std::ios::out | std::ios::trunc);
    TJSOut(script).foldersTree(s.WorkDir, s.ResultDir, my_string("MORVELON RESULTS (demo run.vxp)"),
                               my_string(""));
  }
  print_js_morvelon_log_entry(s);
  New_print_html_results_header(s, false);

  doc << THeader("Morvelon results");
  const std::string runOf = std::string("Run of ") + s.RunStamp.str;
  print_js_aux_entry(s, 1, "", runOf.c_str());
  doc << "\n" << std::string(68, '/') << "\nRUN NUMBER 1 (" << s.RunStamp << ")" << std::endl
      << std::string(68, '/') << "\n\n";

  print_js_doc_entry(s, 1, "_run_information", "Settings");
  section(s, "Project information:");
  doc << "\tNbSamples      =  2\n\tDataType       =  DNA\n\tGenotypicData  =  0\n" << std::endl;

  {
    std::ofstream script(s.TreeScriptFile.str, std::ios::out | std::ios::app);
    my_string none("");
    TJSOut(script).aux(2, my_string("Samples"), none);
  }
  const char* samples[2][2] = {{"pop_samp1", "Sample 1: pop north"},
                               {"pop_samp2", "Sample 2: pop south"}};
  for (int i = 0; i < 2; ++i) {
    print_js_aux_entry(s, 3, samples[i][0], samples[i][1]);
    section(s, samples[i][1]);
    const std::string mol = std::string(samples[i][0]) + "_mol_div";
    print_js_doc_entry(s, 3, mol.c_str(), "Molecular diversity");
    doc << "Nucleotide diversity : 0.0123 +/- 0.0045\n";
  }
  print_js_doc_entry(s, 3, "pop_samp2_tajima", "Tajima's test");
  doc << "Tajima's D : -0.52\n";
  print_js_doc_entry(s, 2, "pop_summary", "Summary tables");
  section(s, "Summary tables");
  print_js_aux_entry(s, 2, "_fdist2_", "Loci under selection");
  section(s, "DETECTION OF LOCI UNDER SELECTION");
  print_js_doc_entry(s, 2, "_fdist2_outliers", "Outlier loci");
  section(s, "Outlier loci");
  // Enough text below the last anchor that the result frame can scroll to
  // every anchor.
  for (int i = 0; i < 80; ++i) doc << "\n";

  doc << "\n" << std::string(68, '/') << "\nEND OF RUN NUMBER 1 (" << s.RunStamp << ")" << std::endl
      << std::string(68, '/') << "\n" << std::endl;
  New_print_html_results_footer(s, false, false);
  doc.close();
  s.ResultsStream = nullptr;
  E.CloseLog_file();

  std::cout << s.MainPageFile << "\n";
  return doc.fail() ? 1 : 0;
}
